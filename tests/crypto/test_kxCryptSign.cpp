// Signing entry points of the binding: RSA PKCS #1 v1.5, RSASSA-PSS and ECDSA over octets with a
// certificate's key, values in the standards' byte order, checked with `openssl dgst -verify`;
// and the key type and size a certificate reports.
#include <kxsoap/crypto/kxCryptSign.h>

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include "kxCryptoTestSupport.h"

#include <kxtest/kxFiles.h>
#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kx {
namespace {

using kxtest::OpenSsl;

struct TKeyFile {
  const char* Set;
  const char* Name;  // <Name>.p12 and <Name>.pem in the set
  const char* Password;
};
constexpr TKeyFile kP256{"ec", "p256", "kx-ec"};
constexpr TKeyFile kP384{"ec", "p384", "kx-ec"};
constexpr TKeyFile kP521{"ec", "p521", "kx-ec"};
constexpr TKeyFile kAlice{"crypto", "alice", "kx-secret"};

std::string FixtureOf(const TKeyFile& File, const std::string& Suffix) {
  return kxtest::Fixture(File.Set, File.Name + Suffix);
}

// DER of an INTEGER with the unsigned big-endian value Bytes.
TkxByteArray DerInteger(TkxByteArray Bytes) {
  size_t skip = 0;
  while (skip + 1 < Bytes.size() && Bytes[skip] == 0) ++skip;
  Bytes.erase(Bytes.begin(), Bytes.begin() + static_cast<long>(skip));
  if (Bytes[0] & 0x80) Bytes.insert(Bytes.begin(), 0);
  TkxByteArray out = {0x02, static_cast<uint8_t>(Bytes.size())};
  out.insert(out.end(), Bytes.begin(), Bytes.end());
  return out;
}

// ECDSA-Sig-Value of r || s, as openssl reads ECDSA signatures.
TkxByteArray EcdsaDer(const TkxByteArray& Rs) {
  const size_t half = Rs.size() / 2;
  TkxByteArray body = DerInteger(TkxByteArray(Rs.begin(), Rs.begin() + static_cast<long>(half)));
  const TkxByteArray s = DerInteger(TkxByteArray(Rs.begin() + static_cast<long>(half), Rs.end()));
  body.insert(body.end(), s.begin(), s.end());
  TkxByteArray out = {0x30};
  if (body.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

int32_t Code(DWORD ProviderCode) { return static_cast<int32_t>(ProviderCode); }

TEST(CryptSign, KeyTypeAndSize) {
  const struct {
    TKeyFile File;
    TkxKeyType Type;
    int32_t Bits;
  } cases[] = {
      {kP256, TkxKeyType::Ec, 256},
      {kP384, TkxKeyType::Ec, 384},
      {kP521, TkxKeyType::Ec, 521},
      {kAlice, TkxKeyType::Rsa, 2048},
      {{"crypto", "bob", ""}, TkxKeyType::Rsa, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.Name);
    auto cert = TkxCertificate::CreateFromBase64(
        kxtest::OpenSslBase64(kxtest::OpenSslToDer(FixtureOf(c.File, ".pem"))));
    EXPECT_EQ(cert->KeyType(), c.Type);
    EXPECT_EQ(cert->PublicKeyLength(), c.Bits);
  }
  // The key's certificate out of a PKCS #12 file says the same.
  TkxCertificateStore store;
  store.ImportFromFile(FixtureOf(kP521, ".p12"), kP521.Password);
  EXPECT_EQ(store.Items().Items(0).KeyType(), TkxKeyType::Ec);
  EXPECT_EQ(store.Items().Items(0).PublicKeyLength(), 521);
  EXPECT_TRUE(store.Items().Items(0).HasPrivateKey());
}

// Every scheme: signed here, verified here with the certificate alone, verified by openssl as it
// stands (no byte reversal), and refused once the data changes.
TEST(CryptSign, SignedHereVerifiedHereAndByOpenssl) {
  const TkxPssParameters sha1Mgf{CALG_SHA1, 20, 1};
  const struct {
    const char* Name;
    TKeyFile File;
    TkxSignatureScheme Scheme;
    ALG_ID Hash;
    TkxPssParameters Pss;
    std::vector<std::string> Openssl;  // the digest and signature options of `openssl dgst`
    size_t Bytes;
  } cases[] = {
      {"ecdsa-sha256 P-256", kP256, TkxSignatureScheme::Ecdsa, CALG_SHA_256, {}, {"-sha256"}, 64},
      {"ecdsa-sha384 P-384", kP384, TkxSignatureScheme::Ecdsa, CALG_SHA_384, {}, {"-sha384"}, 96},
      {"ecdsa-sha512 P-521", kP521, TkxSignatureScheme::Ecdsa, CALG_SHA_512, {}, {"-sha512"}, 132},
      {"ecdsa-sha256 P-521", kP521, TkxSignatureScheme::Ecdsa, CALG_SHA_256, {}, {"-sha256"}, 132},
      {"rsa-sha256", kAlice, TkxSignatureScheme::Pkcs1, CALG_SHA_256, {}, {"-sha256"}, 256},
      {"sha256-rsa-MGF1",
       kAlice,
       TkxSignatureScheme::Pss,
       CALG_SHA_256,
       {},
       {"-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"},
       256},
      {"sha512-rsa-MGF1",
       kAlice,
       TkxSignatureScheme::Pss,
       CALG_SHA_512,
       {},
       {"-sha512", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"},
       256},
      {"rsa-pss sha384, MGF1-SHA1, salt 20",
       kAlice,
       TkxSignatureScheme::Pss,
       CALG_SHA_384,
       sha1Mgf,
       {"-sha384", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_mgf1_md:sha1", "-sigopt",
        "rsa_pss_saltlen:20"},
       256},
  };
  const std::string dir = kxtest::ScratchDir("crypt-sign");
  const TkxByteArray data = {'<', 'S', 'i', 'g', 'n', 'e', 'd', 'I', 'n', 'f', 'o', '/', '>'};
  kxtest::WriteFile(dir + "/data.bin", data);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TkxCertificateStore store;
    store.ImportFromFile(FixtureOf(c.File, ".p12"), c.File.Password);
    TkxCertificate& signer = store.Items().Items(0);
    const TkxByteArray signature = SignData(signer, c.Hash, c.Scheme, data, c.Pss);
    ASSERT_EQ(signature.size(), c.Bytes);
    auto publicOnly = TkxCertificate::CreateFromEncoded(signer.GetEncoded());
    EXPECT_NO_THROW(VerifyData(*publicOnly, c.Hash, c.Scheme, data, signature, c.Pss));
    TkxByteArray changed = data;
    changed.back() ^= 1;
    try {
      VerifyData(*publicOnly, c.Hash, c.Scheme, changed, signature, c.Pss);
      ADD_FAILURE() << "changed data verified";
    } catch (const EkxCryptError& e) {
      EXPECT_EQ(e.ErrorCode(), Code(NTE_BAD_SIGNATURE));
    }

    const std::string pub = dir + "/pub.pem";
    kxtest::OpenSslPublicKey(FixtureOf(c.File, ".pem"), pub);
    kxtest::WriteFile(dir + "/sig.bin",
                      c.Scheme == TkxSignatureScheme::Ecdsa ? EcdsaDer(signature) : signature);
    std::vector<std::string> args = {"dgst"};
    args.insert(args.end(), c.Openssl.begin(), c.Openssl.end());
    args.insert(args.end(), {"-verify", pub, "-signature", dir + "/sig.bin", dir + "/data.bin"});
    const kxtest::TCommandResult verified = OpenSsl(args);
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output;
  }
}

TEST(CryptSign, WrongKeysAndSignaturesRaiseTheProviderError) {
  TkxCertificateStore ec;
  ec.ImportFromFile(FixtureOf(kP256, ".p12"), kP256.Password);
  TkxCertificateStore rsa;
  rsa.ImportFromFile(FixtureOf(kAlice, ".p12"), kAlice.Password);
  TkxCertificate& ecSigner = ec.Items().Items(0);
  TkxCertificate& rsaSigner = rsa.Items().Items(0);
  const TkxByteArray data = {1, 2, 3};
  const TkxByteArray ecdsa = SignData(ecSigner, CALG_SHA_256, TkxSignatureScheme::Ecdsa, data);
  const TkxByteArray pss = SignData(rsaSigner, CALG_SHA_256, TkxSignatureScheme::Pss, data);
  TkxByteArray shortEcdsa = ecdsa;
  shortEcdsa.pop_back();
  auto noKey = TkxCertificate::CreateFromEncoded(rsaSigner.GetEncoded());
  const struct {
    const char* Name;
    std::function<void()> Call;
    DWORD Code;
  } cases[] = {
      {"ECDSA with an RSA key",
       [&] { SignData(rsaSigner, CALG_SHA_256, TkxSignatureScheme::Ecdsa, data); }, NTE_BAD_KEY},
      {"PKCS #1 with an EC key",
       [&] { SignData(ecSigner, CALG_SHA_256, TkxSignatureScheme::Pkcs1, data); }, NTE_BAD_KEY},
      {"PSS with an EC key",
       [&] { VerifyData(ecSigner, CALG_SHA_256, TkxSignatureScheme::Pss, data, ecdsa); },
       NTE_BAD_KEY},
      {"a certificate without its key",
       [&] { SignData(*noKey, CALG_SHA_256, TkxSignatureScheme::Pss, data); },
       CRYPT_E_NO_KEY_PROPERTY},
      {"an ECDSA value one byte short",
       [&] { VerifyData(ecSigner, CALG_SHA_256, TkxSignatureScheme::Ecdsa, data, shortEcdsa); },
       NTE_BAD_SIGNATURE},
      {"a PSS value checked as PKCS #1",
       [&] { VerifyData(rsaSigner, CALG_SHA_256, TkxSignatureScheme::Pkcs1, data, pss); },
       NTE_BAD_SIGNATURE},
      {"a PSS value with another salt length",
       [&] {
         VerifyData(rsaSigner, CALG_SHA_256, TkxSignatureScheme::Pss, data, pss, {0, 20, 1});
       },
       NTE_BAD_SIGNATURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Call();
      ADD_FAILURE() << "no error";
    } catch (const EkxCryptError& e) {
      EXPECT_EQ(e.ErrorCode(), Code(c.Code));
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

}  // namespace
}  // namespace kx
