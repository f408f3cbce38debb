// RSA PKCS #1 v1.5 signatures with keys from PKCS #12 files: least significant byte first,
// verified by `openssl dgst -verify` once reversed, and OpenSSL's signatures verified here.
#include "capi_test_util.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

struct SignedFile {
  const char* P12;
  const char16_t* Password;
  const char* Base;
  DWORD Bytes;
};
const SignedFile kFiles[] = {
    {"rsa2048-aes.p12", u"Secr3t-\u00fc", "rsa2048", 256},
    {"rsa1024-legacy.p12", u"legacy", "rsa1024", 128},
};

struct DigestCase {
  ALG_ID Alg;
  const char* Openssl;  // digest option of `openssl dgst`
};
constexpr DigestCase kDigests[] = {
    {CALG_MD5, "-md5"},        {CALG_SHA1, "-sha1"},      {CALG_SHA_224, "-sha224"},
    {CALG_SHA_256, "-sha256"}, {CALG_SHA_384, "-sha384"}, {CALG_SHA_512, "-sha512"},
};

Bytes SignWith(HCRYPTPROV prov, DWORD spec, ALG_ID alg, const std::string& data,
               DWORD* error = nullptr) {
  Hash h;
  EXPECT_TRUE(CryptCreateHash(prov, alg, 0, 0, &h.h));
  EXPECT_TRUE(CryptHashData(h.h, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()), 0));
  DWORD len = 0;
  if (!CryptSignHashA(h.h, spec, nullptr, 0, nullptr, &len)) {
    if (error) *error = KxCapiGetLastError();
    return {};
  }
  Bytes sig(len);
  EXPECT_TRUE(CryptSignHashA(h.h, spec, nullptr, 0, sig.data(), &len));
  sig.resize(len);
  return sig;
}

bool VerifyHere(PCCERT_CONTEXT cert, ALG_ID alg, const std::string& data, const Bytes& sig,
                DWORD* error = nullptr) {
  Prov p(VerifyContext());
  Key pub;
  EXPECT_TRUE(CryptImportPublicKeyInfoEx(p.h, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                         &cert->pCertInfo->SubjectPublicKeyInfo, 0, 0, nullptr,
                                         &pub.h));
  Hash h;
  EXPECT_TRUE(CryptCreateHash(p.h, alg, 0, 0, &h.h));
  EXPECT_TRUE(CryptHashData(h.h, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()), 0));
  const BOOL ok =
      CryptVerifySignatureA(h.h, sig.data(), static_cast<DWORD>(sig.size()), pub.h, nullptr, 0);
  if (error) *error = ok ? 0 : KxCapiGetLastError();
  return ok;
}

TEST(CapiSign, SignaturesVerifyWithOpensslOnceReversed) {
  const std::string data = "<ds:SignedInfo>canonical octets</ds:SignedInfo>";
  const std::string dir = ScratchDir("sign");
  WriteFile(dir + "/sign-data.bin", Bytes(data.begin(), data.end()));
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.P12);
    Store s(ImportPfx(f.P12, f.Password));
    ASSERT_NE(s.h, nullptr);
    auto certs = Certificates(s.h);
    HCRYPTPROV keyProv = 0;
    DWORD spec = 0;
    BOOL callerFree = FALSE;
    ASSERT_TRUE(CryptAcquireCertificatePrivateKey(certs[0].c, CRYPT_ACQUIRE_COMPARE_KEY_FLAG,
                                                  nullptr, &keyProv, &spec, &callerFree));
    Prov prov(keyProv);
    const std::string pub = dir + "/" + f.Base + ".pub.pem";
    OpenSslPublicKey(Fixture(std::string(f.Base) + ".pem"), pub);
    for (const auto& d : kDigests) {
      SCOPED_TRACE(d.Openssl);
      Bytes sig = SignWith(prov.h, spec, d.Alg, data);
      ASSERT_EQ(sig.size(), f.Bytes);
      EXPECT_TRUE(VerifyHere(certs[0].c, d.Alg, data, sig));
      Bytes reversed(sig.rbegin(), sig.rend());
      WriteFile(dir + "/sign-sig.bin", reversed);
      const TCommandResult verified = OpenSsl({"dgst", d.Openssl, "-verify", pub, "-signature",
                                               dir + "/sign-sig.bin", dir + "/sign-data.bin"});
      EXPECT_EQ(verified.ExitCode, 0) << verified.Output;
      // The byte order matters: big-endian bytes are no signature here.
      DWORD err = 0;
      EXPECT_FALSE(VerifyHere(certs[0].c, d.Alg, data, reversed, &err));
      EXPECT_EQ(err, NTE_BAD_SIGNATURE);
      EXPECT_FALSE(VerifyHere(certs[0].c, d.Alg, data + ".", sig, &err));
      EXPECT_EQ(err, NTE_BAD_SIGNATURE);
    }
    // OpenSSL's signature, reversed, verifies here.
    ASSERT_EQ(OpenSsl({"dgst", "-sha1", "-sign", Fixture(std::string(f.Base) + ".key.pem"), "-out",
                       dir + "/sign-peer.bin", dir + "/sign-data.bin"})
                  .ExitCode,
              0);
    Bytes peer = ReadBytes(dir + "/sign-peer.bin");
    std::reverse(peer.begin(), peer.end());
    EXPECT_TRUE(VerifyHere(certs[0].c, CALG_SHA1, data, peer));
  }
}

// The signing and verification contexts kept with a key go to one caller at a time: threads
// that sign and verify with one certificate's keys at once all get the right answers.
TEST(CapiSign, KeysServeSeveralThreadsAtOnce) {
  Store s(ImportPfx("rsa2048-aes.p12", u"Secr3t-\u00fc"));
  auto certs = Certificates(s.h);
  ASSERT_EQ(certs.size(), 1u);
  const CERT_CONTEXT* cert = certs[0].c;
  HCRYPTPROV keyProv = 0;
  DWORD spec = 0;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &keyProv, &spec, nullptr));
  Prov prov(keyProv);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string data = "message " + std::to_string(t) + "/" + std::to_string(i);
        const Bytes sig = SignWith(prov.h, spec, CALG_SHA1, data);
        const Bytes reversed(sig.rbegin(), sig.rend());
        if (sig.size() != 256 || !VerifyHere(cert, CALG_SHA1, data, sig) ||
            VerifyHere(cert, CALG_SHA1, data, reversed) ||
            VerifyHere(cert, CALG_SHA1, data + ".", sig))
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

DWORD KeyBits(HCRYPTKEY key) {
  DWORD bits = 0, n = sizeof bits;
  return CryptGetKeyParam(key, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &n, 0) ? bits : 0;
}

// The key CryptImportPublicKeyInfoEx makes of a public key info, or 0 bits when it fails.
DWORD ImportedBits(const CERT_PUBLIC_KEY_INFO* info) {
  Prov p(VerifyContext());
  Key pub;
  if (!CryptImportPublicKeyInfoEx(p.h, X509_ASN_ENCODING, const_cast<PCERT_PUBLIC_KEY_INFO>(info),
                                  0, 0, nullptr, &pub.h)) {
    return 0;
  }
  return KeyBits(pub.h);
}

// A certificate's public key is decoded once and kept with its context, but what the callers
// see never goes stale: the private-key comparison runs on every acquisition, and a structure
// that no longer says what the certificate says is decoded for what it says.
TEST(CapiSign, KeptPublicKeysFollowWhatTheyAreAskedFor) {
  Store s(ImportPfx("rsa2048-aes.p12", u"Secr3t-\u00fc"));
  auto certs = Certificates(s.h);
  ASSERT_EQ(certs.size(), 1u);
  const CERT_CONTEXT* cert = certs[0].c;
  CERT_PUBLIC_KEY_INFO& spki = cert->pCertInfo->SubjectPublicKeyInfo;
  HCRYPTPROV h = 0;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr, &h,
                                                nullptr, nullptr));
  CryptReleaseContext(h, 0);
  EXPECT_EQ(ImportedBits(&spki), 2048u);
  EXPECT_EQ(CertGetPublicKeyLength(X509_ASN_ENCODING, &spki), 2048u);

  // Another key in the certificate's container: the comparison now fails, plain acquisition works.
  DWORD n = 0;
  ASSERT_TRUE(CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &n));
  std::vector<BYTE> buf(n);
  ASSERT_TRUE(CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buf.data(), &n));
  const std::string container =
      Utf8(reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buf.data())->pwszContainerName);
  {
    HCRYPTPROV byName = 0;
    ASSERT_TRUE(
        CryptAcquireContextA(&byName, container.c_str(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, 0));
    Prov p(byName);
    Key replaced;
    ASSERT_TRUE(CryptGenKey(p.h, AT_KEYEXCHANGE, 1024u << 16, &replaced.h));
  }
  EXPECT_FALSE(CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr, &h,
                                                 nullptr, nullptr));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_PUBLIC_KEY);
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &h, nullptr, nullptr));
  CryptReleaseContext(h, 0);

  // The structure pointed at another certificate's key bits, and back again.
  Cert other = CertFromFile("rsa1024.der");
  ASSERT_NE(other.c, nullptr);
  const CRYPT_BIT_BLOB own = spki.PublicKey;
  spki.PublicKey = other.c->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  EXPECT_EQ(ImportedBits(&spki), 1024u);
  spki.PublicKey.cbData = 5;  // no longer a key at all
  EXPECT_EQ(ImportedBits(&spki), 0u);
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_ASN1_BADTAG);
  spki.PublicKey = own;
  EXPECT_EQ(ImportedBits(&spki), 2048u);

  // A copy of a structure is decoded for itself; contexts made and freed in turn (their memory
  // may be reused) each give their own key.
  CERT_PUBLIC_KEY_INFO copy = other.c->pCertInfo->SubjectPublicKeyInfo;
  EXPECT_EQ(ImportedBits(&copy), 1024u);
  for (int i = 0; i < 6; ++i) {
    const bool big = i % 2 == 0;
    Cert fresh = CertFromFile(big ? "rsa2048.der" : "rsa1024.der");
    ASSERT_NE(fresh.c, nullptr);
    EXPECT_EQ(ImportedBits(&fresh.c->pCertInfo->SubjectPublicKeyInfo), big ? 2048u : 1024u);
  }
}

TEST(CapiSign, Md2DigestInfo) {
  Store s(ImportPfx("rsa2048-aes.p12", u"Secr3t-\u00fc"));
  auto certs = Certificates(s.h);
  HCRYPTPROV keyProv = 0;
  DWORD spec = 0;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(certs[0].c, 0, nullptr, &keyProv, &spec, nullptr));
  Prov prov(keyProv);
  Bytes sig = SignWith(prov.h, spec, CALG_MD2, "abc");
  ASSERT_EQ(sig.size(), 256u);
  EXPECT_TRUE(VerifyHere(certs[0].c, CALG_MD2, "abc", sig));
  // OpenSSL recovers DigestInfo { md2, MD2("abc") } from the big-endian signature.
  std::reverse(sig.begin(), sig.end());
  X509* x = nullptr;
  const unsigned char* q = certs[0].c->pbCertEncoded;
  x = d2i_X509(nullptr, &q, certs[0].c->cbCertEncoded);
  ASSERT_NE(x, nullptr);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(X509_get0_pubkey(x), nullptr);
  ASSERT_EQ(EVP_PKEY_verify_recover_init(ctx), 1);
  unsigned char out[256];
  size_t outLen = sizeof out;
  ASSERT_EQ(EVP_PKEY_verify_recover(ctx, out, &outLen, sig.data(), sig.size()), 1);
  EXPECT_EQ(Hex(out, outLen),
            "3020300c06082a864886f70d020205000410da853b0d3f88d99b30283a69e6ded6bb");
  EVP_PKEY_CTX_free(ctx);
  X509_free(x);
}

TEST(CapiSign, KeysThatAreNotThere) {
  Store s(ImportPfx("rsa1024-legacy.p12", u"legacy"));
  auto certs = Certificates(s.h);
  HCRYPTPROV keyProv = 0;
  ASSERT_TRUE(
      CryptAcquireCertificatePrivateKey(certs[0].c, 0, nullptr, &keyProv, nullptr, nullptr));
  Prov prov(keyProv);
  DWORD err = 0;
  // The imported key is an exchange key; there is no signature key in its container.
  EXPECT_TRUE(SignWith(prov.h, AT_SIGNATURE, CALG_SHA1, "x", &err).empty());
  EXPECT_EQ(err, NTE_NO_KEY);
  Prov verify(VerifyContext());
  EXPECT_TRUE(SignWith(verify.h, AT_KEYEXCHANGE, CALG_SHA1, "x", &err).empty());
  EXPECT_EQ(err, NTE_NO_KEY);
  // A signature of the wrong length.
  Bytes sig = SignWith(prov.h, AT_KEYEXCHANGE, CALG_SHA1, "x");
  sig.pop_back();
  EXPECT_FALSE(VerifyHere(certs[0].c, CALG_SHA1, "x", sig, &err));
  EXPECT_EQ(err, NTE_BAD_SIGNATURE);
  // The cached provider of CRYPT_ACQUIRE_CACHE_FLAG belongs to the context.
  HCRYPTPROV cached = 0;
  BOOL callerFree = TRUE;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(certs[0].c, CRYPT_ACQUIRE_CACHE_FLAG, nullptr,
                                                &cached, nullptr, &callerFree));
  EXPECT_FALSE(callerFree);
  HCRYPTPROV again = 0;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(certs[0].c, CRYPT_ACQUIRE_CACHE_FLAG, nullptr,
                                                &again, nullptr, &callerFree));
  EXPECT_EQ(cached, again);
}

}  // namespace
