// Keys and certificates from PEM and DER files (the "keys" fixtures, one key in every form
// openssl writes): each form imports into the store as the PKCS #12 file does and signs alike,
// the kinds of files are told apart, and every refusal has its own error.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptFiles.h>
#include <kxsoap/crypto/kxCryptSign.h>
#include <kxsoap/crypto/kxCryptUtils.h>

#include "kxOpenSslPeer.h"

#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

constexpr const char* kPassword = "kx-keys";

std::string Key(const std::string& Name) { return kxtest::Fixture("keys", Name); }
std::string Bytes(const std::string& Name) { return kxtest::ReadFile(Key(Name)); }

const TkxByteArray kData = {'s', 'i', 'g', 'n', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'};

TEST(KeyFileImport, EveryKeyFormSignsAsThePkcs12File) {
  TkxCertificateStore p12;
  p12.ImportFromFile(Key("rsa.p12"), kPassword);
  const TkxByteArray expected =
      SignData(p12.Items().Items(0), CALG_SHA_256, TkxSignatureScheme::Pkcs1, kData);

  struct Row {
    const char* Key;
    const char* Password;
    const char* Cert;
    TkxKeyType Type;
  };
  const Row rows[] = {
      {"rsa-pkcs8.pem", "", "rsa.pem", TkxKeyType::Rsa},
      {"rsa-pkcs8-enc.pem", kPassword, "rsa.pem", TkxKeyType::Rsa},
      {"rsa-trad.pem", "", "rsa.der", TkxKeyType::Rsa},
      {"rsa-trad-enc.pem", kPassword, "rsa.pem", TkxKeyType::Rsa},
      {"rsa-pkcs8.der", "", "rsa.der", TkxKeyType::Rsa},
      {"rsa-pkcs8-enc.der", kPassword, "rsa.pem", TkxKeyType::Rsa},
      {"rsa-trad.der", "", "rsa.pem", TkxKeyType::Rsa},
      // Key and certificate in one file; the key's certificate among several.
      {"rsa-combined.pem", "", "rsa-combined.pem", TkxKeyType::Rsa},
      {"rsa-pkcs8.pem", "", "rsa-fullchain.pem", TkxKeyType::Rsa},
      {"ec-pkcs8.pem", "", "ec.pem", TkxKeyType::Ec},
      {"ec-trad.pem", "", "ec.der", TkxKeyType::Ec},  // after an EC PARAMETERS block
      {"ec-trad-enc.pem", kPassword, "ec.pem", TkxKeyType::Ec},
      {"ec-trad.der", "", "ec.pem", TkxKeyType::Ec},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.Key) + " + " + r.Cert);
    TkxCertificateStore store;
    store.ImportKeyAndCertificates(Bytes(r.Key), r.Password, Bytes(r.Cert), Bytes("chain.pem"));
    ASSERT_EQ(store.Items().Count(), 3);  // signer, intermediate, root: each once
    TkxCertificate& signer = store.Items().Items(0);
    EXPECT_TRUE(signer.HasPrivateKey());
    EXPECT_FALSE(store.Items().Items(1).HasPrivateKey());
    EXPECT_EQ(signer.KeyType(), r.Type);
    if (r.Type == TkxKeyType::Rsa) {
      // PKCS #1 v1.5 signatures are deterministic: the same bytes as with the PKCS #12 key.
      EXPECT_EQ(SignData(signer, CALG_SHA_256, TkxSignatureScheme::Pkcs1, kData), expected);
      EXPECT_EQ(store.FindByThumbprint(p12.Items().Items(0).Thumbprint(), true), &signer);
    } else {
      const TkxByteArray signature =
          SignData(signer, CALG_SHA_256, TkxSignatureScheme::Ecdsa, kData);
      EXPECT_NO_THROW(
          VerifyData(signer, CALG_SHA_256, TkxSignatureScheme::Ecdsa, kData, signature));
    }
  }
  // The independent peer checks one of them.
  TkxCertificateStore store;
  store.ImportKeyAndCertificates(Bytes("rsa-trad-enc.pem"), kPassword, Bytes("rsa.pem"));
  const TkxByteArray signature =
      SignData(store.Items().Items(0), CALG_SHA_256, TkxSignatureScheme::Pkcs1, kData);
  EXPECT_TRUE(test::OpenSslVerify(Key("rsa.pem"), "SHA256", kData, signature));
}

TEST(KeyFileImport, CertificatesAloneBuildTheirChain) {
  for (const auto& [cert, chain] :
       {std::pair<const char*, const char*>{"rsa.der", "chain.pem"}, {"rsa-fullchain.pem", ""}}) {
    SCOPED_TRACE(cert);
    TkxCertificateStore store;
    store.ImportCertificates(Bytes(cert), *chain ? Bytes(chain) : std::string());
    ASSERT_EQ(store.Items().Count(), 3);
    EXPECT_FALSE(store.Items().Items(0).HasPrivateKey());
    std::unique_ptr<TkxCertificateList> built = store.GetCertificateChain(store.Items().Items(0));
    ASSERT_EQ(built->Count(), 3);
    EXPECT_EQ(built->Items(0).SubjectDisplayName(), "Keys Root CA");
    EXPECT_EQ(built->Items(2).SubjectDisplayName(), "Keys RSA Signer");
  }
}

TEST(KeyFileImport, RefusalsSayWhy) {
  struct Row {
    const char* Key;
    const char* Password;
    const char* Cert;
    TkxErrorDef<EkxCryptError> Error;
  };
  const Row rows[] = {
      {"rsa-pkcs8-enc.pem", "wrong", "rsa.pem", crypt_err::WrongKeyPassword},
      {"rsa-pkcs8-enc.pem", "", "rsa.pem", crypt_err::KeyPasswordNeeded},
      {"rsa-pkcs8-enc.der", "wrong", "rsa.pem", crypt_err::WrongKeyPassword},
      {"rsa-trad-enc.pem", "wrong", "rsa.pem", crypt_err::WrongKeyPassword},
      {"ec-trad-enc.pem", "", "ec.pem", crypt_err::KeyPasswordNeeded},
      {"other-pkcs8.pem", "", "rsa.pem", crypt_err::KeyCertificateMismatch},
      {"rsa-pkcs8.pem", "", "ec.pem", crypt_err::KeyCertificateMismatch},
      {"rsa.pem", "", "rsa.pem", crypt_err::NotAPrivateKey},
      {"rsa-pub.pem", "", "rsa.pem", crypt_err::NotAPrivateKey},
      {"rsa.p12", "", "rsa.pem", crypt_err::NotAPrivateKey},
      {"rsa.der", "", "rsa.pem", crypt_err::NotAPrivateKey},
      {"garbage.bin", "", "rsa.pem", crypt_err::DamagedPrivateKey},
      {"cut.pem", "", "rsa.pem", crypt_err::DamagedPem},
      {"bad-base64.pem", "", "rsa.pem", crypt_err::DamagedPem},
      {"rsa-pkcs8.pem", "", "rsa-pkcs8.pem", crypt_err::NotACertificate},
      {"rsa-pkcs8.pem", "", "rsa.p12", crypt_err::NotACertificate},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.Key) + " / " + r.Password + " / " + r.Cert);
    TkxCertificateStore store;
    try {
      store.ImportKeyAndCertificates(Bytes(r.Key), r.Password, Bytes(r.Cert));
      ADD_FAILURE() << "no error";
    } catch (const EkxCryptError& e) {
      EXPECT_EQ(e.ErrorCode(), r.Error.Code) << e.Message();
    }
    EXPECT_EQ(store.Items().Count(), 0);
  }
  // The texts name what the data is.
  TkxCertificateStore store;
  try {
    store.ImportKeyAndCertificates(Bytes("rsa.pem"), "", Bytes("rsa.pem"));
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.Message(), "The data is a PEM certificate, not a private key");
  }
  try {
    store.ImportCertificates(Bytes("rsa-trad.der"));
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.Message(), "The data is a DER private key (RSA), not a certificate");
  }
  // A certificate that does not decode keeps the decoder's error.
  EXPECT_THROW(store.ImportKeyAndCertificates(Bytes("rsa-pkcs8.pem"), "", Bytes("garbage.bin")),
               EkxCryptError);
  EXPECT_THROW(store.ImportCertificates(Bytes("garbage.bin")), EkxCryptError);
  EXPECT_EQ(store.Items().Count(), 0);
}

TEST(CryptFileKind, TellsEveryFormApart) {
  struct Row {
    const char* File;
    TkxCryptFileKind Kind;
    const char* Description;
  };
  const Row rows[] = {
      {"rsa.p12", TkxCryptFileKind::Pkcs12, "a PKCS #12 file"},
      {"rsa.pem", TkxCryptFileKind::PemCertificate, "a PEM certificate"},
      {"chain.pem", TkxCryptFileKind::PemCertificate, "a PEM certificate"},
      {"rsa.der", TkxCryptFileKind::DerCertificate, "a DER certificate"},
      {"rsa-pkcs8.pem", TkxCryptFileKind::PemPkcs8Key, "a PEM private key (PKCS #8)"},
      {"rsa-pkcs8-enc.pem", TkxCryptFileKind::PemEncryptedPkcs8Key,
       "a PEM private key (encrypted PKCS #8)"},
      {"rsa-trad.pem", TkxCryptFileKind::PemRsaKey, "a PEM private key (RSA)"},
      {"rsa-trad-enc.pem", TkxCryptFileKind::PemEncryptedRsaKey,
       "a PEM private key (RSA, encrypted)"},
      {"ec-trad.pem", TkxCryptFileKind::PemEcKey, "a PEM private key (EC)"},
      {"ec-trad-enc.pem", TkxCryptFileKind::PemEncryptedEcKey, "a PEM private key (EC, encrypted)"},
      {"rsa-pkcs8.der", TkxCryptFileKind::DerPkcs8Key, "a DER private key (PKCS #8)"},
      {"rsa-pkcs8-enc.der", TkxCryptFileKind::DerEncryptedPkcs8Key,
       "a DER private key (encrypted PKCS #8)"},
      {"rsa-trad.der", TkxCryptFileKind::DerRsaKey, "a DER private key (RSA)"},
      {"ec-trad.der", TkxCryptFileKind::DerEcKey, "a DER private key (EC)"},
      {"rsa-pub.pem", TkxCryptFileKind::PemPublicKey, "a PEM public key"},
      {"rsa.csr", TkxCryptFileKind::PemOther, "PEM data of another kind ('CERTIFICATE REQUEST')"},
      // A file with a certificate and a key is taken for the key.
      {"rsa-combined.pem", TkxCryptFileKind::PemRsaKey, "a PEM private key (RSA)"},
      {"garbage.bin", TkxCryptFileKind::Unknown, "data of an unknown kind"},
      {"cut.pem", TkxCryptFileKind::Unknown, "damaged PEM data"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.File);
    const std::string data = Bytes(r.File);
    EXPECT_EQ(DetectCryptFileKind(data), r.Kind);
    EXPECT_EQ(DescribeCryptFile(data), r.Description);
  }
  // A PKCS #12 file cut short is no longer one.
  EXPECT_EQ(DetectCryptFileKind(Bytes("rsa.p12").substr(0, 100)), TkxCryptFileKind::Unknown);
  EXPECT_EQ(DetectCryptFileKind(""), TkxCryptFileKind::Unknown);
}

TEST(PemBlocks, ReadAsOpenSslWritesThem) {
  // The DER content equals openssl's, with LF or CR LF line ends.
  const std::string der = Bytes("rsa.der");
  std::string crlf;
  for (char c : Bytes("rsa.pem")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& pem : {Bytes("rsa.pem"), crlf}) {
    const std::vector<TkxByteArray> certificates = ReadCertificateData(pem);
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(std::string(certificates[0].begin(), certificates[0].end()), der);
  }
  EXPECT_EQ(ReadCertificateData(Bytes("rsa-fullchain.pem")).size(), 3u);
  // Header lines of an encrypted traditional key are kept apart from the content.
  const std::vector<TkxPemBlock> blocks = ReadPemBlocks(Bytes("rsa-trad-enc.pem"));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Label, "RSA PRIVATE KEY");
  EXPECT_EQ(blocks[0].Headers.rfind("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,", 0), 0u);
  EXPECT_FALSE(blocks[0].Der.empty());
  EXPECT_EQ(ReadPemBlocks(Bytes("ec-trad.pem")).size(), 2u);  // parameters, then the key

  struct Row {
    const char* Name;
    std::string Text;
    const char* Message;
  };
  const Row damaged[] = {
      {"no END line", "-----BEGIN CERTIFICATE-----\nMIIB\n",
       "Damaged PEM data: the CERTIFICATE block has no END line"},
      {"END of another label", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END PRIVATE KEY-----\n",
       "Damaged PEM data: the CERTIFICATE block has no END line"},
      {"not Base64", "-----BEGIN CERTIFICATE-----\nMI*B\n-----END CERTIFICATE-----\n",
       "Damaged PEM data: the CERTIFICATE block is not Base64"},
      {"cut Base64", "-----BEGIN CERTIFICATE-----\nMIIBx\n-----END CERTIFICATE-----\n",
       "Damaged PEM data: the CERTIFICATE block is not Base64"},
      {"unclosed BEGIN line", "-----BEGIN CERTIFICATE\nMIIB\n",
       "Damaged PEM data: a BEGIN line without its closing dashes"},
  };
  for (const Row& r : damaged) {
    SCOPED_TRACE(r.Name);
    try {
      ReadPemBlocks(r.Text);
      ADD_FAILURE() << "no error";
    } catch (const EkxCryptError& e) {
      EXPECT_EQ(e.ErrorCode(), crypt_err::DamagedPem.Code);
      EXPECT_EQ(e.Message(), r.Message);
    }
  }
}

}  // namespace
}  // namespace kx
