// RSASSA-PSS through CRYPT_KX_PSS_PADDING (MGF1 with the message hash, salt as long as the hash)
// and through KxCapiSignHashPss with explicit parameters: values least significant byte first
// like every RSA value, checked with `openssl pkeyutl -verify -pkeyopt rsa_padding_mode:pss`
// once reversed, and OpenSSL's PSS signatures verified here.
#include "capi_test_util.h"

#include <algorithm>
#include <string>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

constexpr char16_t kPass[] = u"Secr3t-\u00fc";

struct Digest {
  ALG_ID Alg;
  const char* Name;  // openssl's digest name
};
constexpr Digest kDigests[] = {
    {CALG_SHA_256, "sha256"}, {CALG_SHA_384, "sha384"}, {CALG_SHA_512, "sha512"}};

// The private key of a PKCS #12 fixture's first certificate.
struct Signer {
  Store S;
  std::vector<Cert> Certs;
  HCRYPTPROV Prov = 0;
  DWORD Spec = 0;
  Signer(const std::string& p12, const char16_t* pass) : S(ImportPfx(p12, pass)) {
    if (!S.h) return;
    Certs = Certificates(S.h);
    if (Certs.empty() ||
        !CryptAcquireCertificatePrivateKey(Certs[0].c, 0, nullptr, &Prov, &Spec, nullptr))
      Prov = 0;
  }
  ~Signer() {
    if (Prov) CryptReleaseContext(Prov, 0);
  }
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;
};

void HashInto(HCRYPTPROV prov, ALG_ID alg, const std::string& data, Hash& h) {
  ASSERT_TRUE(CryptCreateHash(prov, alg, 0, 0, &h.h));
  ASSERT_TRUE(CryptHashData(h.h, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()), 0));
}

// A signature by CryptSignHashA with flags, or by KxCapiSignHashPss when params is given; empty
// with *error set when it fails.
Bytes Sign(const Signer& s, ALG_ID alg, const std::string& data, DWORD flags,
           const KX_PSS_PARAMS* params, DWORD* error = nullptr) {
  Hash h;
  HashInto(s.Prov, alg, data, h);
  auto sign = [&](BYTE* out, DWORD* len) {
    return params ? KxCapiSignHashPss(h.h, s.Spec, params, 0, out, len)
                  : CryptSignHashA(h.h, s.Spec, nullptr, flags, out, len);
  };
  DWORD len = 0;
  if (!sign(nullptr, &len)) {
    if (error) *error = KxCapiGetLastError();
    return {};
  }
  Bytes sig(len);
  if (!sign(sig.data(), &len)) {
    if (error) *error = KxCapiGetLastError();
    return {};
  }
  sig.resize(len);
  return sig;
}

// 0 when the signature verifies with the certificate's public key, else the last error.
DWORD Verify(PCCERT_CONTEXT cert, ALG_ID alg, const std::string& data, const Bytes& sig,
             DWORD flags, const KX_PSS_PARAMS* params) {
  Prov p(VerifyContext());
  Key pub;
  EXPECT_TRUE(CryptImportPublicKeyInfoEx(
      p.h, X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, 0, 0, nullptr, &pub.h));
  Hash h;
  HashInto(p.h, alg, data, h);
  const BOOL ok = params ? KxCapiVerifySignaturePss(h.h, sig.data(), static_cast<DWORD>(sig.size()),
                                                    pub.h, params, 0)
                         : CryptVerifySignatureA(h.h, sig.data(), static_cast<DWORD>(sig.size()),
                                                 pub.h, nullptr, flags);
  return ok ? 0 : KxCapiGetLastError();
}

Bytes Reversed(const Bytes& b) { return Bytes(b.rbegin(), b.rend()); }

// `openssl pkeyutl` over the digest of the data file with PSS options; the signature file is
// big-endian as PKCS #1 has it.
TCommandResult PkeyutlPss(const std::string& op, const std::string& key, const std::string& dir,
                          const std::string& md, const std::string& mgf, const std::string& salt) {
  std::vector<std::string> args = {"pkeyutl",  op,
                                   "-in",      dir + "/digest.bin",
                                   "-pkeyopt", "rsa_padding_mode:pss",
                                   "-pkeyopt", "digest:" + md,
                                   "-pkeyopt", "rsa_mgf1_md:" + mgf,
                                   "-pkeyopt", "rsa_pss_saltlen:" + salt};
  if (op == "-verify") {
    args.insert(args.end(), {"-pubin", "-inkey", key, "-sigfile", dir + "/sig.bin"});
  } else {
    args.insert(args.end(), {"-inkey", key, "-out", dir + "/peer.bin"});
  }
  return OpenSsl(args);
}

void WriteDigest(const std::string& dir, const std::string& md) {
  const TCommandResult r =
      OpenSsl({"dgst", "-" + md, "-binary", "-out", dir + "/digest.bin", dir + "/data.bin"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
}

TEST(CapiPss, DefaultParametersBothWaysWithOpenssl) {
  const std::string data = "<ds:SignedInfo>octets signed with sha256-rsa-MGF1</ds:SignedInfo>";
  const std::string dir = ScratchDir("pss-default");
  WriteFile(dir + "/data.bin", Bytes(data.begin(), data.end()));
  const std::string pub = dir + "/rsa2048.pub.pem";
  OpenSslPublicKey(Fixture("rsa2048.pem"), pub);
  Signer s("rsa2048-aes.p12", kPass);
  ASSERT_NE(s.Prov, 0u);
  PCCERT_CONTEXT cert = s.Certs[0].c;
  for (const auto& d : kDigests) {
    SCOPED_TRACE(d.Name);
    WriteDigest(dir, d.Name);
    const Bytes sig = Sign(s, d.Alg, data, CRYPT_KX_PSS_PADDING, nullptr);
    ASSERT_EQ(sig.size(), 256u);
    EXPECT_EQ(Verify(cert, d.Alg, data, sig, CRYPT_KX_PSS_PADDING, nullptr), 0u);
    // The same parameters spelt out verify it as well.
    const KX_PSS_PARAMS spelt{d.Alg,
                              d.Alg == CALG_SHA_256   ? 32u
                              : d.Alg == CALG_SHA_384 ? 48u
                                                      : 64u,
                              1};
    EXPECT_EQ(Verify(cert, d.Alg, data, sig, 0, &spelt), 0u);
    // PSS is randomised, and it is not PKCS #1 v1.5.
    EXPECT_NE(Sign(s, d.Alg, data, CRYPT_KX_PSS_PADDING, nullptr), sig);
    EXPECT_EQ(Verify(cert, d.Alg, data, sig, 0, nullptr), NTE_BAD_SIGNATURE);
    EXPECT_EQ(Verify(cert, d.Alg, data + ".", sig, CRYPT_KX_PSS_PADDING, nullptr),
              NTE_BAD_SIGNATURE);
    EXPECT_EQ(Verify(cert, d.Alg, data, Reversed(sig), CRYPT_KX_PSS_PADDING, nullptr),
              NTE_BAD_SIGNATURE);

    WriteFile(dir + "/sig.bin", Reversed(sig));
    const TCommandResult verified = PkeyutlPss("-verify", pub, dir, d.Name, d.Name, "digest");
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output;
    const TCommandResult signedByPeer =
        PkeyutlPss("-sign", Fixture("rsa2048.key.pem"), dir, d.Name, d.Name, "digest");
    ASSERT_EQ(signedByPeer.ExitCode, 0) << signedByPeer.Output;
    const Bytes peer = Reversed(ReadBytes(dir + "/peer.bin"));
    EXPECT_EQ(Verify(cert, d.Alg, data, peer, CRYPT_KX_PSS_PADDING, nullptr), 0u);
    EXPECT_EQ(Verify(cert, d.Alg, data, peer, 0, nullptr), NTE_BAD_SIGNATURE);
  }
}

// The parameterized form: another MGF1 hash and other salt lengths, as RSAPSSParams may give.
TEST(CapiPss, ExplicitParametersBothWaysWithOpenssl) {
  const std::string data =
      "<ds:SignedInfo>octets signed with rsa-pss and its RSAPSSParams</ds:SignedInfo>";
  const std::string dir = ScratchDir("pss-explicit");
  WriteFile(dir + "/data.bin", Bytes(data.begin(), data.end()));
  const std::string pub = dir + "/rsa2048.pub.pem";
  OpenSslPublicKey(Fixture("rsa2048.pem"), pub);
  Signer s("rsa2048-aes.p12", kPass);
  ASSERT_NE(s.Prov, 0u);
  PCCERT_CONTEXT cert = s.Certs[0].c;
  const struct {
    ALG_ID Hash;
    const char* Md;
    ALG_ID Mgf;  // 0: the message hash
    const char* MgfMd;
    DWORD Salt;
  } cases[] = {
      {CALG_SHA_256, "sha256", CALG_SHA1, "sha1", 20},
      {CALG_SHA_256, "sha256", 0, "sha256", 0},
      {CALG_SHA_384, "sha384", CALG_SHA_256, "sha256", 48},
      {CALG_SHA_512, "sha512", CALG_SHA_512, "sha512", 32},
      {CALG_SHA1, "sha1", CALG_SHA1, "sha1", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Md) + " mgf1 " + c.MgfMd + " salt " + std::to_string(c.Salt));
    WriteDigest(dir, c.Md);
    const KX_PSS_PARAMS params{c.Mgf, c.Salt, 1};
    const Bytes sig = Sign(s, c.Hash, data, 0, &params);
    ASSERT_EQ(sig.size(), 256u);
    EXPECT_EQ(Verify(cert, c.Hash, data, sig, 0, &params), 0u);
    const KX_PSS_PARAMS otherSalt{c.Mgf, c.Salt + 1, 1};
    EXPECT_EQ(Verify(cert, c.Hash, data, sig, 0, &otherSalt), NTE_BAD_SIGNATURE);
    const KX_PSS_PARAMS otherMgf{c.Mgf == CALG_SHA_512 ? CALG_SHA_384 : CALG_SHA_512, c.Salt, 1};
    EXPECT_EQ(Verify(cert, c.Hash, data, sig, 0, &otherMgf), NTE_BAD_SIGNATURE);

    WriteFile(dir + "/sig.bin", Reversed(sig));
    const std::string salt = std::to_string(c.Salt);
    const TCommandResult verified = PkeyutlPss("-verify", pub, dir, c.Md, c.MgfMd, salt);
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output;
    const TCommandResult signedByPeer =
        PkeyutlPss("-sign", Fixture("rsa2048.key.pem"), dir, c.Md, c.MgfMd, salt);
    ASSERT_EQ(signedByPeer.ExitCode, 0) << signedByPeer.Output;
    EXPECT_EQ(Verify(cert, c.Hash, data, Reversed(ReadBytes(dir + "/peer.bin")), 0, &params), 0u);
  }
}

TEST(CapiPss, WhatPssRefuses) {
  Signer s("rsa2048-aes.p12", kPass);
  Signer small("rsa1024-legacy.p12", u"legacy");
  ASSERT_NE(s.Prov, 0u);
  ASSERT_NE(small.Prov, 0u);
  const struct {
    const char* Name;
    const Signer& Who;
    ALG_ID Hash;
    DWORD Flags;
    KX_PSS_PARAMS Params;
    bool UseParams;
    DWORD Error;
  } cases[] = {
      {"PSS with CRYPT_NOHASHOID",
       s,
       CALG_SHA_256,
       CRYPT_KX_PSS_PADDING | CRYPT_NOHASHOID,
       {},
       false,
       NTE_BAD_FLAGS},
      {"an unknown flag", s, CALG_SHA_256, 0x00200000u, {}, false, NTE_BAD_FLAGS},
      {"trailer field 2", s, CALG_SHA_256, 0, {0, 32, 2}, true, NTE_BAD_DATA},
      {"an MGF hash that is no hash",
       s,
       CALG_SHA_256,
       0,
       {CALG_AES_128, 32, 1},
       true,
       NTE_BAD_ALGID},
      {"MD2, which has no PSS here", s, CALG_MD2, CRYPT_KX_PSS_PADDING, {}, false, NTE_BAD_ALGID},
      {"SHA-512 and its salt in 1024 bits",
       small,
       CALG_SHA_512,
       CRYPT_KX_PSS_PADDING,
       {},
       false,
       NTE_BAD_LEN},
      {"a salt longer than the key", s, CALG_SHA_256, 0, {0, 300, 1}, true, NTE_BAD_LEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DWORD err = 0;
    EXPECT_TRUE(Sign(c.Who, c.Hash, "x", c.Flags, c.UseParams ? &c.Params : nullptr, &err).empty());
    EXPECT_EQ(err, c.Error);
  }
  // A 1024-bit key holds SHA-512 without a salt, or SHA-256 with its own.
  const KX_PSS_PARAMS noSalt{0, 0, 1};
  const Bytes sig = Sign(small, CALG_SHA_512, "x", 0, &noSalt);
  ASSERT_EQ(sig.size(), 128u);
  EXPECT_EQ(Verify(small.Certs[0].c, CALG_SHA_512, "x", sig, 0, &noSalt), 0u);
  EXPECT_EQ(Sign(small, CALG_SHA_256, "x", CRYPT_KX_PSS_PADDING, nullptr).size(), 128u);

  // The provider's own PSS functions take no flags.
  Hash h;
  HashInto(s.Prov, CALG_SHA_256, "x", h);
  DWORD len = 0;
  EXPECT_FALSE(KxCapiSignHashPss(h.h, s.Spec, nullptr, CRYPT_NOHASHOID, nullptr, &len));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_FLAGS);
  EXPECT_FALSE(KxCapiSignHashPss(0, s.Spec, nullptr, 0, nullptr, &len));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_HASH);
}

}  // namespace
