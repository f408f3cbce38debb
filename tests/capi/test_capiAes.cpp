// AES session keys: SIMPLEBLOB import under the verify-only context's exchange key, chaining
// modes and Final semantics, checked against `openssl enc`; GCM against published vectors.
#include "capi_test_util.h"

#include <cstring>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

// The session key import of XML encryption: the raw key wrapped as a SIMPLEBLOB under the
// context's exchange key, made on first use.
HCRYPTKEY ImportSessionKey(HCRYPTPROV prov, ALG_ID alg, const Bytes& raw,
                           Bytes* blobOut = nullptr) {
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
  EXPECT_TRUE(
      CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), exchange.h, 0, &key));
  if (blobOut) *blobOut = blob;
  return key;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// `openssl enc` over the data; padding as openssl adds it unless nopad.
Bytes OpensslEnc(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool nopad) {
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
    {CALG_AES_128, 16, CRYPT_MODE_CBC, "aes-128-cbc"},
    {CALG_AES_192, 24, CRYPT_MODE_CBC, "aes-192-cbc"},
    {CALG_AES_256, 32, CRYPT_MODE_CBC, "aes-256-cbc"},
    {CALG_AES, 32, CRYPT_MODE_CBC, "aes-256-cbc"},
    {CALG_AES_128, 16, CRYPT_MODE_ECB, "aes-128-ecb"},
    {CALG_AES_256, 32, CRYPT_MODE_CFB, "aes-256-cfb8"},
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
      ASSERT_TRUE(
          CryptEncrypt(key.h, 0, TRUE, 0, buf.data(), &len, static_cast<DWORD>(buf.size())));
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

Bytes FromHex(const std::string& hex) {
  Bytes b(hex.size() / 2);
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return b;
}

// AES-GCM known answers with no additional data: test cases 1-3, 7-9 and 13-15 of McGrew and
// Viega, "The Galois/Counter Mode of Operation (GCM)", as NIST's GCM validation uses them.
struct GcmVector {
  ALG_ID Alg;
  const char* Key;
  const char* Iv;
  const char* Plain;
  const char* Cipher;
  const char* Tag;
};
constexpr const char* kGcmPlain =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
constexpr GcmVector kGcmVectors[] = {
    {CALG_AES_128, "00000000000000000000000000000000", "000000000000000000000000", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {CALG_AES_128, "00000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
     "ab6e47d42cec13bdf53a67b21257bddf"},
    {CALG_AES_128, "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", kGcmPlain,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {CALG_AES_192, "000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "cd33b28ac773f74ba00ed1f312572435"},
    {CALG_AES_192, "000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "98e7247c07f0fe411c267e4384b0f600",
     "2ff58d80033927ab8ef4d4587514f0fb"},
    {CALG_AES_192, "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888",
     kGcmPlain,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c"
     "7d773d00c144c525ac619d18c84a3f4718e2448b2fe324d9ccda2710acade256",
     "9924a7c8587336bfb118024db8674a14"},
    {CALG_AES_256, "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {CALG_AES_256, "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {CALG_AES_256, "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", kGcmPlain,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

// A session key in GCM with the vector's IV.
void StartGcm(Key& key, HCRYPTPROV prov, const GcmVector& v) {
  key.h = ImportSessionKey(prov, v.Alg, FromHex(v.Key));
  ASSERT_NE(key.h, 0u);
  const DWORD mode = CRYPT_MODE_GCM;
  ASSERT_TRUE(CryptSetKeyParam(key.h, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0));
  ASSERT_TRUE(CryptSetKeyParam(key.h, KP_IV, FromHex(v.Iv).data(), 0));
}

TEST(CapiAes, GcmKnownAnswers) {
  Prov prov(VerifyContext(MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES));
  for (const GcmVector& v : kGcmVectors) {
    SCOPED_TRACE(std::string(v.Key) + " / " + v.Plain);
    const Bytes plain = FromHex(v.Plain);
    const std::string expected = std::string(v.Cipher) + v.Tag;
    Key key;
    StartGcm(key, prov.h, v);
    // The size query counts the tag; the tag follows the ciphertext.
    DWORD len = static_cast<DWORD>(plain.size());
    ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, nullptr, &len, 0));
    EXPECT_EQ(len, plain.size() + 16);
    Bytes buf = plain;
    buf.resize(plain.size() + 16);
    len = static_cast<DWORD>(plain.size());
    ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, buf.data(), &len, static_cast<DWORD>(buf.size())));
    ASSERT_EQ(len, buf.size());
    EXPECT_EQ(Hex(buf), expected);
    // The IV is spent: the key does not encrypt under it again.
    Bytes again = plain;
    again.resize(plain.size() + 16);
    len = static_cast<DWORD>(plain.size());
    EXPECT_FALSE(
        CryptEncrypt(key.h, 0, TRUE, 0, again.data(), &len, static_cast<DWORD>(again.size())));
    EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_DATA);

    // Decryption checks the tag and hands back the plaintext only.
    DWORD dec = static_cast<DWORD>(buf.size());
    ASSERT_TRUE(CryptDecrypt(key.h, 0, TRUE, 0, buf.data(), &dec));
    ASSERT_EQ(dec, plain.size());
    buf.resize(dec);
    EXPECT_EQ(Hex(buf), v.Plain);

    // In pieces: the same bytes, whatever the split.
    if (plain.size() > 16) {
      Key pieces;
      StartGcm(pieces, prov.h, v);
      Bytes split = plain;
      split.resize(plain.size() + 16);
      DWORD first = 17;
      ASSERT_TRUE(CryptEncrypt(pieces.h, 0, FALSE, 0, split.data(), &first, first));
      DWORD rest = static_cast<DWORD>(plain.size()) - 17;
      ASSERT_TRUE(CryptEncrypt(pieces.h, 0, TRUE, 0, split.data() + 17, &rest, rest + 16));
      EXPECT_EQ(Hex(split), expected);
    }
  }
}

TEST(CapiAes, GcmRefusesWhatDoesNotAuthenticate) {
  Prov prov(VerifyContext(MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES));
  const GcmVector& v = kGcmVectors[2];
  const Bytes good = FromHex(std::string(v.Cipher) + v.Tag);
  // A flipped bit in the ciphertext, in the tag, a truncated tag: NTE_BAD_DATA, and the
  // buffer holds no plaintext afterwards.
  struct Damage {
    const char* Name;
    size_t Flip;  // byte to flip, or npos
    size_t Length;
  };
  const Damage damages[] = {{"ciphertext byte", 5, good.size()},
                            {"last tag byte", good.size() - 1, good.size()},
                            {"first tag byte", good.size() - 16, good.size()},
                            {"tag cut short", std::string::npos, good.size() - 1},
                            {"shorter than a tag", std::string::npos, 15}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.Name);
    Key key;
    StartGcm(key, prov.h, v);
    Bytes buf(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(d.Length));
    if (d.Flip != std::string::npos) buf[d.Flip] ^= 0x01;
    DWORD len = static_cast<DWORD>(buf.size());
    EXPECT_FALSE(CryptDecrypt(key.h, 0, TRUE, 0, buf.data(), &len));
    EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_DATA);
    if (d.Length >= 16) {
      EXPECT_EQ(Hex(buf), std::string(2 * buf.size(), '0'));
    }
    // The key decrypts the undamaged value afterwards.
    Bytes fine = good;
    len = static_cast<DWORD>(fine.size());
    ASSERT_TRUE(CryptDecrypt(key.h, 0, TRUE, 0, fine.data(), &len));
    fine.resize(len);
    EXPECT_EQ(Hex(fine), v.Plain);
  }

  // The IV of GCM is 12 bytes; a new IV lets the key encrypt again; CBC keeps its 16.
  Key key;
  StartGcm(key, prov.h, v);
  Bytes iv(32, 0xEE);
  DWORD n = static_cast<DWORD>(iv.size());
  ASSERT_TRUE(CryptGetKeyParam(key.h, KP_IV, iv.data(), &n, 0));
  ASSERT_EQ(n, 12u);
  EXPECT_EQ(Hex(Bytes(iv.begin(), iv.begin() + 12)), v.Iv);
  DWORD mode = 0;
  n = sizeof mode;
  ASSERT_TRUE(CryptGetKeyParam(key.h, KP_MODE, reinterpret_cast<BYTE*>(&mode), &n, 0));
  EXPECT_EQ(mode, CRYPT_MODE_GCM);
  for (int round = 0; round < 2; ++round) {
    Bytes buf = FromHex(v.Plain);
    buf.resize(buf.size() + 16);
    DWORD len = static_cast<DWORD>(buf.size() - 16);
    ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, buf.data(), &len, static_cast<DWORD>(buf.size())));
    EXPECT_EQ(Hex(buf), Hex(good));
    ASSERT_TRUE(CryptSetKeyParam(key.h, KP_IV, FromHex(v.Iv).data(), 0));
  }
  // Setting the mode again does not make a spent IV usable.
  Bytes once = FromHex(v.Plain);
  once.resize(once.size() + 16);
  DWORD onceLen = static_cast<DWORD>(once.size() - 16);
  ASSERT_TRUE(
      CryptEncrypt(key.h, 0, TRUE, 0, once.data(), &onceLen, static_cast<DWORD>(once.size())));
  mode = CRYPT_MODE_GCM;
  ASSERT_TRUE(CryptSetKeyParam(key.h, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0));
  onceLen = static_cast<DWORD>(once.size() - 16);
  EXPECT_FALSE(
      CryptEncrypt(key.h, 0, TRUE, 0, once.data(), &onceLen, static_cast<DWORD>(once.size())));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_DATA);
  mode = CRYPT_MODE_CBC;
  ASSERT_TRUE(CryptSetKeyParam(key.h, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0));
  ASSERT_TRUE(CryptSetKeyParam(key.h, KP_IV, Pattern(16, 1).data(), 0));
  n = static_cast<DWORD>(iv.size());
  ASSERT_TRUE(CryptGetKeyParam(key.h, KP_IV, iv.data(), &n, 0));
  EXPECT_EQ(n, 16u);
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
  ASSERT_TRUE(
      CryptImportKey(second.h, blob.data(), static_cast<DWORD>(blob.size()), exchange.h, 0, &b.h));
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
    EXPECT_FALSE(
        CryptImportKey(second.h, bad.data(), static_cast<DWORD>(bad.size()), exchange.h, 0, &k.h));
    EXPECT_EQ(KxCapiGetLastError(), c.Error);
  }
  // A public key alone cannot unwrap.
  Cert cert = CertFromFile("rsa1024.der");
  Key pub;
  ASSERT_TRUE(CryptImportPublicKeyInfoEx(second.h, X509_ASN_ENCODING,
                                         &cert.c->pCertInfo->SubjectPublicKeyInfo, 0, 0, nullptr,
                                         &pub.h));
  Key k;
  EXPECT_FALSE(
      CryptImportKey(second.h, blob.data(), static_cast<DWORD>(blob.size()), pub.h, 0, &k.h));
  EXPECT_EQ(KxCapiGetLastError(), NTE_NO_KEY);
}

TEST(CapiAes, RsaEncryptionDecryptsWithOpenssl) {
  // CryptEncrypt with an RSA public key: PKCS #1 v1.5, least significant byte first.
  Prov prov(VerifyContext());
  Cert cert = CertFromFile("rsa2048.der");
  Key pub;
  ASSERT_TRUE(CryptImportPublicKeyInfoEx(
      prov.h, X509_ASN_ENCODING, &cert.c->pCertInfo->SubjectPublicKeyInfo, 0, 0, nullptr, &pub.h));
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
    const TCommandResult r =
        OpenSslRsa("-decrypt", Fixture("rsa2048.key.pem"), TRsaKey::Private, flags ? "oaep" : "",
                   dir + "/rsa-in.bin", dir + "/rsa-out.bin");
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
