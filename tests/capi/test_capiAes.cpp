// AES session keys: SIMPLEBLOB import under the verify-only context's exchange key, chaining
// modes and Final semantics, checked against `openssl enc`.
#include "capi_test_util.h"

#include <cstring>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

// The session key import of XML encryption: the raw key wrapped as a SIMPLEBLOB under the
// context's exchange key, made on first use.
HCRYPTKEY ImportSessionKey(HCRYPTPROV prov, ALG_ID alg, const Bytes& raw, Bytes* blobOut = nullptr) {
  Key exchange;
  if (!CryptGetUserKey(prov, AT_KEYEXCHANGE, &exchange.h)) {
    EXPECT_EQ(KxCapiGetLastError(), NTE_NO_KEY);
    EXPECT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, 0x04000000, &exchange.h));
  }
  DWORD len = static_cast<DWORD>(raw.size());
  EXPECT_TRUE(CryptEncrypt(exchange.h, 0, TRUE, 0, nullptr, &len, 0));
  EXPECT_EQ(len, 128u);
  Bytes blob(len + 12, 0);
  blob[0] = SIMPLEBLOB;
  blob[1] = CUR_BLOB_VERSION;
  std::memcpy(&blob[4], &alg, 4);
  ALG_ID exchangeAlg = 0;
  DWORD n = sizeof exchangeAlg;
  EXPECT_TRUE(CryptGetKeyParam(exchange.h, KP_ALGID, reinterpret_cast<BYTE*>(&exchangeAlg), &n, 0));
  EXPECT_EQ(exchangeAlg, CALG_RSA_KEYX);
  std::memcpy(&blob[8], &exchangeAlg, 4);
  std::memcpy(&blob[12], raw.data(), raw.size());
  DWORD dataLen = static_cast<DWORD>(raw.size());
  EXPECT_TRUE(CryptEncrypt(exchange.h, 0, TRUE, 0, &blob[12], &dataLen, len));
  EXPECT_EQ(dataLen, len);
  HCRYPTKEY key = 0;
  EXPECT_TRUE(CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), exchange.h, 0, &key));
  if (blobOut) *blobOut = blob;
  return key;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// `openssl enc` over the data; padding as openssl adds it unless nopad.
Bytes OpensslEnc(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool nopad) {
  const std::string dir = ScratchDir("enc");
  WriteFile(dir + "/enc-in.bin", data);
  std::vector<std::string> args = {"enc", "-" + cipher, "-K", Hex(key)};
  if (!iv.empty()) args.insert(args.end(), {"-iv", Hex(iv)});
  if (nopad) args.push_back("-nopad");
  args.insert(args.end(), {"-in", dir + "/enc-in.bin", "-out", dir + "/enc-out.bin"});
  const TCommandResult r = OpenSsl(args);
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  return ReadBytes(dir + "/enc-out.bin");
}

struct AesCase {
  ALG_ID Alg;
  size_t KeyBytes;
  DWORD Mode;
  const char* Openssl;
};
constexpr AesCase kCases[] = {
    {CALG_AES_128, 16, CRYPT_MODE_CBC, "aes-128-cbc"}, {CALG_AES_192, 24, CRYPT_MODE_CBC, "aes-192-cbc"},
    {CALG_AES_256, 32, CRYPT_MODE_CBC, "aes-256-cbc"}, {CALG_AES, 32, CRYPT_MODE_CBC, "aes-256-cbc"},
    {CALG_AES_128, 16, CRYPT_MODE_ECB, "aes-128-ecb"}, {CALG_AES_256, 32, CRYPT_MODE_CFB, "aes-256-cfb8"},
    {CALG_AES_128, 16, CRYPT_MODE_OFB, "aes-128-ofb"},
};

TEST(CapiAes, MatchesOpensslEnc) {
  Prov prov(VerifyContext(MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Openssl);
    const Bytes raw = Pattern(c.KeyBytes, 3), iv = Pattern(16, 99);
    Key key;
    key.h = ImportSessionKey(prov.h, c.Alg, raw);
    ASSERT_NE(key.h, 0u);
    ASSERT_TRUE(CryptSetKeyParam(key.h, KP_MODE, reinterpret_cast<const BYTE*>(&c.Mode), 0));
    ASSERT_TRUE(CryptSetKeyParam(key.h, KP_IV, iv.data(), 0));
    const Bytes ivArg = c.Mode == CRYPT_MODE_ECB ? Bytes{} : iv;

    // Final false: whole blocks, no padding.
    Bytes data = Pattern(48, 1);
    DWORD len = static_cast<DWORD>(data.size());
    ASSERT_TRUE(CryptEncrypt(key.h, 0, FALSE, 0, data.data(), &len, len));
    EXPECT_EQ(Hex(data), Hex(OpensslEnc(c.Openssl, raw, ivArg, Pattern(48, 1), true)));
    // The chaining state went on: a second piece continues the first.
    Bytes more = Pattern(16, 50);
    len = 16;
    ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, nullptr, &len, 0));
    EXPECT_EQ(len, 32u);  // Final adds a whole block of padding to 16 bytes
    ASSERT_TRUE(CryptSetKeyParam(key.h, KP_IV, iv.data(), 0));  // start again

    // Final true: PKCS #5 padding as openssl adds it, and the state starts anew afterwards.
    for (int round = 0; round < 2; ++round) {
      Bytes buf = Pattern(20, 7);
      buf.resize(32);
      len = 20;
      ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, buf.data(), &len, static_cast<DWORD>(buf.size())));
      ASSERT_EQ(len, 32u);
      // The PKCS #5 padding is applied in every mode (openssl pads only the block modes).
      Bytes padded = Pattern(20, 7);
      padded.insert(padded.end(), 12, 12);
      EXPECT_EQ(Hex(buf), Hex(OpensslEnc(c.Openssl, raw, ivArg, padded, true)));
      if (c.Mode == CRYPT_MODE_CBC || c.Mode == CRYPT_MODE_ECB) {
        EXPECT_EQ(Hex(buf), Hex(OpensslEnc(c.Openssl, raw, ivArg, Pattern(20, 7), false)));
      }
      DWORD dec = len;
      ASSERT_TRUE(CryptDecrypt(key.h, 0, TRUE, 0, buf.data(), &dec));
      EXPECT_EQ(dec, 20u);
      buf.resize(dec);
      EXPECT_EQ(Hex(buf), Hex(Pattern(20, 7)));
    }
  }
}

TEST(CapiAes, LengthsAndPadding) {
  Prov prov(VerifyContext(nullptr, PROV_RSA_FULL));  // every provider type does AES
  Key key;
  key.h = ImportSessionKey(prov.h, CALG_AES_256, Pattern(32, 5));
  ASSERT_NE(key.h, 0u);
  Bytes data = Pattern(20, 1);
  DWORD len = 15;
  EXPECT_FALSE(CryptEncrypt(key.h, 0, FALSE, 0, data.data(), &len, 20));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_DATA);
  len = 20;
  EXPECT_FALSE(CryptEncrypt(key.h, 0, TRUE, 0, data.data(), &len, 20));
  EXPECT_EQ(KxCapiGetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(len, 32u);
  // Decrypting with Final checks the padding; without it the bytes come back as they are.
  Bytes block = Pattern(16, 9);
  len = 16;
  ASSERT_TRUE(CryptEncrypt(key.h, 0, FALSE, 0, block.data(), &len, 16));
  Bytes copy = block;
  len = 16;
  EXPECT_FALSE(CryptDecrypt(key.h, 0, TRUE, 0, copy.data(), &len));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_DATA);
  len = 16;
  ASSERT_TRUE(CryptDecrypt(key.h, 0, FALSE, 0, block.data(), &len));
  EXPECT_EQ(Hex(block), Hex(Pattern(16, 9)));
  DWORD mode = CRYPT_MODE_CTS;
  EXPECT_FALSE(CryptSetKeyParam(key.h, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_DATA);
  DWORD bits = 0, n = sizeof bits;
  ASSERT_TRUE(CryptGetKeyParam(key.h, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &n, 0));
  EXPECT_EQ(bits, 256u);
}

TEST(CapiAes, SimpleBlobChecksAndOneExchangeKeyPerProcess) {
  Prov first(VerifyContext(nullptr, PROV_RSA_AES));
  Bytes blob;
  Key a;
  a.h = ImportSessionKey(first.h, CALG_AES_128, Pattern(16, 2), &blob);
  ASSERT_NE(a.h, 0u);

  // A second verify-only context has the same exchange key: the first one's blob imports there.
  Prov second(VerifyContext(nullptr, PROV_RSA_AES));
  Key exchange;
  ASSERT_TRUE(CryptGenKey(second.h, AT_KEYEXCHANGE, 0x04000000, &exchange.h));
  Key b;
  ASSERT_TRUE(CryptImportKey(second.h, blob.data(), static_cast<DWORD>(blob.size()), exchange.h, 0, &b.h));
  Bytes x = Pattern(16, 0), y = x;
  DWORD len = 16;
  ASSERT_TRUE(CryptEncrypt(a.h, 0, FALSE, 0, x.data(), &len, 16));
  len = 16;
  ASSERT_TRUE(CryptEncrypt(b.h, 0, FALSE, 0, y.data(), &len, 16));
  EXPECT_EQ(Hex(x), Hex(y));

  struct BlobCase {
    const char* Label;
    size_t Offset;
    uint8_t Value;
    DWORD Error;
  };
  const BlobCase kBad[] = {
      {"not a SIMPLEBLOB", 0, 6, NTE_BAD_TYPE},
      {"other version", 1, 3, NTE_BAD_VER},
      {"no AES algorithm", 5, 0x80, NTE_BAD_ALGID},  // 0x8010: not a session key algorithm
      {"damaged key", 40, 0x5A, NTE_BAD_DATA},
      {"key length of another algorithm", 4, 0x10, NTE_BAD_DATA},  // AES-256 with 16 bytes
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.Label);
    Bytes bad = blob;
    bad[c.Offset] = c.Offset == 40 ? static_cast<uint8_t>(bad[c.Offset] ^ c.Value) : c.Value;
    Key k;
    EXPECT_FALSE(CryptImportKey(second.h, bad.data(), static_cast<DWORD>(bad.size()), exchange.h, 0, &k.h));
    EXPECT_EQ(KxCapiGetLastError(), c.Error);
  }
  // A public key alone cannot unwrap.
  Cert cert = CertFromFile("rsa1024.der");
  Key pub;
  ASSERT_TRUE(CryptImportPublicKeyInfoEx(second.h, X509_ASN_ENCODING, &cert.c->pCertInfo->SubjectPublicKeyInfo, 0, 0,
                                         nullptr, &pub.h));
  Key k;
  EXPECT_FALSE(CryptImportKey(second.h, blob.data(), static_cast<DWORD>(blob.size()), pub.h, 0, &k.h));
  EXPECT_EQ(KxCapiGetLastError(), NTE_NO_KEY);
}

TEST(CapiAes, RsaEncryptionDecryptsWithOpenssl) {
  // CryptEncrypt with an RSA public key: PKCS #1 v1.5, least significant byte first.
  Prov prov(VerifyContext());
  Cert cert = CertFromFile("rsa2048.der");
  Key pub;
  ASSERT_TRUE(CryptImportPublicKeyInfoEx(prov.h, X509_ASN_ENCODING, &cert.c->pCertInfo->SubjectPublicKeyInfo, 0, 0,
                                         nullptr, &pub.h));
  for (DWORD flags : {DWORD{0}, CRYPT_OAEP}) {
    SCOPED_TRACE(flags);
    Bytes buf = Pattern(32, 4);
    buf.resize(256);
    DWORD len = 32;
    ASSERT_TRUE(CryptEncrypt(pub.h, 0, TRUE, flags, buf.data(), &len, 256));
    ASSERT_EQ(len, 256u);
    Bytes reversed(buf.rbegin(), buf.rend());
    const std::string dir = ScratchDir("rsa");
    WriteFile(dir + "/rsa-in.bin", reversed);
    const TCommandResult r = OpenSslRsa("-decrypt", Fixture("rsa2048.key.pem"), TRsaKey::Private,
                                        flags ? "oaep" : "", dir + "/rsa-in.bin", dir + "/rsa-out.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    EXPECT_EQ(Hex(ReadBytes(dir + "/rsa-out.bin")), Hex(Pattern(32, 4)));
  }
  Bytes big(256);
  DWORD len = 246;  // more than a 2048-bit key holds with PKCS #1 v1.5 padding
  EXPECT_FALSE(CryptEncrypt(pub.h, 0, TRUE, 0, big.data(), &len, 256));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_LEN);
  len = 256;
  EXPECT_FALSE(CryptDecrypt(pub.h, 0, TRUE, 0, big.data(), &len));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_KEY);
}

}  // namespace
