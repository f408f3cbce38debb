// EC keys from PKCS #12 files and certificates, and ECDSA signatures as r || s (big-endian, each
// half as long as the curve order): verified by `openssl dgst -verify` once turned into DER, and
// OpenSSL's signatures verified here once turned into r || s.
#include "capi_test_util.h"

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <string>
#include <vector>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

std::string EcFixture(const std::string& name) { return kxtest::Fixture("ec", name); }

Cert EcCert(const std::string& derFile) {
  Bytes der = ReadBytes(EcFixture(derFile));
  return Cert(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
}

HCERTSTORE ImportEc(const std::string& file) {
  Bytes data = ReadBytes(EcFixture(file));
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(data.size()), data.data()};
  return PFXImportCertStore(&blob, u"kx-ec", CRYPT_EXPORTABLE);
}

struct Curve {
  const char* Base;  // p256 -> p256.p12, p256.der, p256.key.pem, p256.pub.pem
  DWORD Bits;
  DWORD SigBytes;
};
constexpr Curve kCurves[] = {{"p256", 256, 64}, {"p384", 384, 96}, {"p521", 521, 132}};

struct Digest {
  ALG_ID Alg;
  const char* Openssl;
};
constexpr Digest kDigests[] = {
    {CALG_SHA_256, "-sha256"}, {CALG_SHA_384, "-sha384"}, {CALG_SHA_512, "-sha512"}};

DWORD KeyParam(HCRYPTKEY key, DWORD param) {
  DWORD v = 0, n = sizeof v;
  return CryptGetKeyParam(key, param, reinterpret_cast<BYTE*>(&v), &n, 0) ? v : 0;
}

// ECDSA-Sig-Value (DER) <-> r || s, by OpenSSL's own functions.
Bytes DerToRs(const Bytes& der, size_t half) {
  const unsigned char* q = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &q, static_cast<long>(der.size()));
  if (!sig) return {};
  Bytes out(2 * half);
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), static_cast<int>(half));
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + half, static_cast<int>(half));
  ECDSA_SIG_free(sig);
  return out;
}

Bytes RsToDer(const Bytes& rs) {
  const int half = static_cast<int>(rs.size() / 2);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), half, nullptr),
                 BN_bin2bn(rs.data() + half, half, nullptr));
  unsigned char* der = nullptr;
  const int len = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

// The signature key of a PKCS #12 file's first certificate.
struct Signer {
  Store S;
  std::vector<Cert> Certs;
  HCRYPTPROV Prov = 0;
  DWORD Spec = 0;
  explicit Signer(const std::string& p12) : S(ImportEc(p12)) {
    if (!S.h) return;
    Certs = Certificates(S.h);
    if (Certs.empty()) return;
    if (!CryptAcquireCertificatePrivateKey(Certs[0].c, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr,
                                           &Prov, &Spec, nullptr))
      Prov = 0;
  }
  ~Signer() {
    if (Prov) CryptReleaseContext(Prov, 0);
  }
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;
};

Bytes SignWith(HCRYPTPROV prov, DWORD spec, ALG_ID alg, const std::string& data, DWORD flags = 0,
               DWORD* error = nullptr) {
  Hash h;
  EXPECT_TRUE(CryptCreateHash(prov, alg, 0, 0, &h.h));
  EXPECT_TRUE(CryptHashData(h.h, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()), 0));
  DWORD len = 0;
  if (!CryptSignHashA(h.h, spec, nullptr, flags, nullptr, &len)) {
    if (error) *error = KxCapiGetLastError();
    return {};
  }
  Bytes sig(len);
  EXPECT_TRUE(CryptSignHashA(h.h, spec, nullptr, flags, sig.data(), &len));
  sig.resize(len);
  return sig;
}

// Verification with the certificate's public key; the last error when it fails, else 0.
DWORD VerifyHere(PCCERT_CONTEXT cert, ALG_ID alg, const std::string& data, const Bytes& sig,
                 DWORD flags = 0) {
  Prov p(VerifyContext());
  Key pub;
  EXPECT_TRUE(CryptImportPublicKeyInfoEx(
      p.h, X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, 0, 0, nullptr, &pub.h));
  Hash h;
  EXPECT_TRUE(CryptCreateHash(p.h, alg, 0, 0, &h.h));
  EXPECT_TRUE(CryptHashData(h.h, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()), 0));
  return CryptVerifySignatureA(h.h, sig.data(), static_cast<DWORD>(sig.size()), pub.h, nullptr,
                               flags)
             ? 0
             : KxCapiGetLastError();
}

// PKCS #12 files with EC keys import like RSA ones; the key is a signature key whose size is its
// curve's, and a certificate's EC public key imports on its own.
TEST(CapiEcdsa, KeysFromPkcs12AndCertificates) {
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.Base);
    Signer s(std::string(c.Base) + ".p12");
    ASSERT_NE(s.Prov, 0u);
    EXPECT_EQ(s.Spec, AT_SIGNATURE);
    DWORD spec = 0, n = sizeof spec;
    ASSERT_TRUE(CertGetCertificateContextProperty(s.Certs[0].c, CERT_KEY_SPEC_PROP_ID, &spec, &n));
    EXPECT_EQ(spec, AT_SIGNATURE);
    Key user;
    ASSERT_TRUE(CryptGetUserKey(s.Prov, AT_SIGNATURE, &user.h));
    EXPECT_EQ(KeyParam(user.h, KP_ALGID), CALG_ECDSA);
    EXPECT_EQ(KeyParam(user.h, KP_KEYLEN), c.Bits);
    Key none;
    EXPECT_FALSE(CryptGetUserKey(s.Prov, AT_KEYEXCHANGE, &none.h));
    EXPECT_EQ(KxCapiGetLastError(), NTE_NO_KEY);

    Cert der = EcCert(std::string(c.Base) + ".der");
    ASSERT_NE(der.c, nullptr);
    CERT_PUBLIC_KEY_INFO& spki = der.c->pCertInfo->SubjectPublicKeyInfo;
    EXPECT_STREQ(spki.Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY);
    EXPECT_EQ(CertGetPublicKeyLength(X509_ASN_ENCODING, &spki), c.Bits);
    Prov p(VerifyContext());
    Key pub;
    ASSERT_TRUE(
        CryptImportPublicKeyInfoEx(p.h, X509_ASN_ENCODING, &spki, CALG_ECDSA, 0, nullptr, &pub.h));
    EXPECT_EQ(KeyParam(pub.h, KP_ALGID), CALG_ECDSA);
    EXPECT_EQ(KeyParam(pub.h, KP_KEYLEN), c.Bits);
    // An EC key is no RSA key, and the other way round.
    Key wrong;
    EXPECT_FALSE(CryptImportPublicKeyInfoEx(p.h, X509_ASN_ENCODING, &spki, CALG_RSA_KEYX, 0,
                                            nullptr, &wrong.h));
    EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_ALGID);
  }
  Cert rsa = CertFromFile("rsa1024.der");
  Prov p(VerifyContext());
  Key wrong;
  EXPECT_FALSE(CryptImportPublicKeyInfoEx(p.h, X509_ASN_ENCODING,
                                          &rsa.c->pCertInfo->SubjectPublicKeyInfo, CALG_ECDSA, 0,
                                          nullptr, &wrong.h));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_ALGID);

  // A file with the chain: the end entity's key is linked to the end entity only.
  Store chain(ImportEc("end-chain.p12"));
  ASSERT_NE(chain.h, nullptr);
  auto certs = Certificates(chain.h);
  ASSERT_EQ(certs.size(), 2u);
  HCRYPTPROV h = 0;
  DWORD spec = 0;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(certs[0].c, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr,
                                                &h, &spec, nullptr));
  Prov endKey(h);
  EXPECT_EQ(spec, AT_SIGNATURE);
  EXPECT_EQ(CertGetPublicKeyLength(X509_ASN_ENCODING, &certs[0].c->pCertInfo->SubjectPublicKeyInfo),
            256u);
  EXPECT_FALSE(CryptAcquireCertificatePrivateKey(certs[1].c, 0, nullptr, &h, &spec, nullptr));
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_NO_KEY_PROPERTY);
}

TEST(CapiEcdsa, SignaturesBothWaysWithOpenssl) {
  const std::string data = "<ds:SignedInfo>canonical octets of an EC signer</ds:SignedInfo>";
  const std::string dir = ScratchDir("ecdsa");
  WriteFile(dir + "/data.bin", Bytes(data.begin(), data.end()));
  for (const auto& c : kCurves) {
    const std::string base = c.Base;
    Signer s(base + ".p12");
    ASSERT_NE(s.Prov, 0u) << base;
    const size_t half = c.SigBytes / 2;
    for (const auto& d : kDigests) {
      SCOPED_TRACE(base + " " + d.Openssl);
      const Bytes sig = SignWith(s.Prov, s.Spec, d.Alg, data);
      ASSERT_EQ(sig.size(), c.SigBytes);
      if (c.Bits == 521) {
        // The order of P-521 is 521 bits: the top byte of each 66-byte half is 0 or 1, so the
        // halves are left-padded, most significant byte first.
        EXPECT_LE(sig[0], 1);
        EXPECT_LE(sig[half], 1);
      }
      EXPECT_EQ(VerifyHere(s.Certs[0].c, d.Alg, data, sig), 0u);
      EXPECT_EQ(VerifyHere(s.Certs[0].c, d.Alg, data + ".", sig), NTE_BAD_SIGNATURE);
      WriteFile(dir + "/sig.der", RsToDer(sig));
      const TCommandResult verified =
          OpenSsl({"dgst", d.Openssl, "-verify", EcFixture(base + ".pub.pem"), "-signature",
                   dir + "/sig.der", dir + "/data.bin"});
      EXPECT_EQ(verified.ExitCode, 0) << verified.Output;

      ASSERT_EQ(OpenSsl({"dgst", d.Openssl, "-sign", EcFixture(base + ".key.pem"), "-out",
                         dir + "/peer.der", dir + "/data.bin"})
                    .ExitCode,
                0);
      const Bytes peer = DerToRs(ReadBytes(dir + "/peer.der"), half);
      ASSERT_EQ(peer.size(), c.SigBytes);
      EXPECT_EQ(VerifyHere(s.Certs[0].c, d.Alg, data, peer), 0u);
      // The halves in the other order, or each reversed: not the signature.
      Bytes swapped(peer.begin() + static_cast<long>(half), peer.end());
      swapped.insert(swapped.end(), peer.begin(), peer.begin() + static_cast<long>(half));
      EXPECT_EQ(VerifyHere(s.Certs[0].c, d.Alg, data, swapped), NTE_BAD_SIGNATURE);
      const Bytes reversed(peer.rbegin(), peer.rend());
      EXPECT_EQ(VerifyHere(s.Certs[0].c, d.Alg, data, reversed), NTE_BAD_SIGNATURE);
    }
  }
}

// Only r || s of exactly twice the order's length is a signature: shorter, longer, the DER
// form and another curve's signature are refused.
TEST(CapiEcdsa, SignaturesOfAnyOtherFormAreRefused) {
  Signer p256("p256.p12");
  Signer p384("p384.p12");
  ASSERT_NE(p256.Prov, 0u);
  ASSERT_NE(p384.Prov, 0u);
  const std::string data = "length matters";
  const Bytes sig = SignWith(p256.Prov, p256.Spec, CALG_SHA_256, data);
  ASSERT_EQ(sig.size(), 64u);
  PCCERT_CONTEXT cert = p256.Certs[0].c;
  Bytes shorter(sig.begin(), sig.end() - 1);
  Bytes longer = sig;
  longer.push_back(0);
  Bytes padded(1, 0);
  padded.insert(padded.end(), sig.begin(), sig.end());
  const Bytes other = SignWith(p384.Prov, p384.Spec, CALG_SHA_256, data);
  const struct {
    const char* Name;
    Bytes Value;
  } cases[] = {
      {"one byte short", shorter},      {"one byte long", longer},
      {"a zero byte before r", padded}, {"the DER form", RsToDer(sig)},
      {"a P-384 signature", other},     {"empty", Bytes{}},
      {"all zeros", Bytes(64, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(VerifyHere(cert, CALG_SHA_256, data, c.Value), NTE_BAD_SIGNATURE);
  }
  EXPECT_EQ(VerifyHere(cert, CALG_SHA_256, data, sig), 0u);
  // The hash algorithm is part of what is signed.
  EXPECT_EQ(VerifyHere(cert, CALG_SHA_384, data, sig), NTE_BAD_SIGNATURE);
}

// EC keys sign only, and RSA-only options refuse them.
TEST(CapiEcdsa, EcKeysRefuseWhatIsNotEcdsa) {
  Signer s("p256.p12");
  ASSERT_NE(s.Prov, 0u);
  DWORD err = 0;
  EXPECT_TRUE(SignWith(s.Prov, s.Spec, CALG_SHA_256, "x", CRYPT_KX_PSS_PADDING, &err).empty());
  EXPECT_EQ(err, NTE_BAD_FLAGS);
  const Bytes sig = SignWith(s.Prov, s.Spec, CALG_SHA_256, "x");
  EXPECT_EQ(VerifyHere(s.Certs[0].c, CALG_SHA_256, "x", sig, CRYPT_KX_PSS_PADDING), NTE_BAD_FLAGS);
  // CRYPT_NOHASHOID has no meaning for ECDSA, which signs the bare hash value either way.
  EXPECT_EQ(VerifyHere(s.Certs[0].c, CALG_SHA_256, "x", sig, CRYPT_NOHASHOID), 0u);

  Key user;
  ASSERT_TRUE(CryptGetUserKey(s.Prov, AT_SIGNATURE, &user.h));
  BYTE buffer[64] = {1, 2, 3};
  DWORD len = 3;
  EXPECT_FALSE(CryptEncrypt(user.h, 0, TRUE, 0, buffer, &len, sizeof buffer));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_KEY);
  EXPECT_FALSE(CryptDecrypt(user.h, 0, TRUE, 0, buffer, &len));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_KEY);
  const DWORD mode = CRYPT_MODE_CBC;
  EXPECT_FALSE(CryptSetKeyParam(user.h, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_TYPE);
}

}  // namespace
