// Certificates: decoded fields compared with what `openssl x509` prints for the same files,
// the creation paths and their invalid twins, and certificate lists.
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxtest/kxFiles.h>
#include <kxtest/kxPeers.h>
#include "kxCryptoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kx {
namespace {

using kxtest::OpenSslBase64;
using kxtest::OpenSslToDer;
using kxtest::ReadFile;
using test::Fixture;

// Validity dates are checked in a zone that is not UTC, so that a missing conversion shows.
class LocalZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "XST-5:30", 1);
    tzset();
  }
};
[[maybe_unused]] ::testing::Environment* const kZone =
    ::testing::AddGlobalTestEnvironment(new LocalZone);

std::string X509(const std::string& File, const std::string& Options) {
  return kxtest::OpenSslX509(File, Options);
}

std::string AfterEquals(const std::string& Line) { return Line.substr(Line.find('=') + 1); }

// "Dec 21 03:45:10 2028 GMT" to Unix seconds.
double OpenSslTime(const std::string& Text) {
  std::tm tm{};
  if (!strptime(Text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm)) ADD_FAILURE() << "bad date " << Text;
  return static_cast<double>(timegm(&tm));
}

TkxByteArray FileBytes(const std::string& Path) {
  std::string bytes = ReadFile(Path);
  return TkxByteArray(bytes.begin(), bytes.end());
}

struct TFieldCase {
  const char* Pem;
  const char* SerialNumber;  // exact, with the DER sign byte kept
  uint8_t Version;
  const char* SignatureAlgorithm;
  const char* SignatureLabel;
  const char* EnhancedKeyUsage;
};

constexpr TFieldCase kFieldCases[] = {
    {"alice.pem", "00A1B2", 2, "1.2.840.113549.1.1.11", "sha256RSA",
     "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4"},
    {"bob.pem", nullptr, 2, "1.2.840.113549.1.1.5", "sha1RSA", ""},
    {"carol.pem", "0100", 0, "1.2.840.113549.1.1.11", "sha256RSA", ""},
    {"root.pem", "01", 2, "1.2.840.113549.1.1.11", "sha256RSA", ""},
};

TEST(Certificate, FieldsMatchOpenSsl) {
  for (const auto& c : kFieldCases) {
    SCOPED_TRACE(c.Pem);
    std::string pem = Fixture(c.Pem);
    auto cert = TkxCertificate::CreateFromEncoded(
        TkxEncoder::DecodeTextToBytes(OpenSslBase64(OpenSslToDer(pem)), cmBase64));

    std::string thumbprint = ReplaceAll(AfterEquals(X509(pem, "-fingerprint -sha1")), ":", "");
    EXPECT_EQ(cert->Thumbprint(), thumbprint);

    std::string serial = AfterEquals(X509(pem, "-serial"));
    std::string ours = cert->SerialNumber();
    EXPECT_EQ(ours.substr(ours.find_first_not_of('0')),
              serial.substr(serial.find_first_not_of('0')));
    if (c.SerialNumber) {
      EXPECT_EQ(ours, c.SerialNumber);
    }
    EXPECT_EQ(ours.size() % 2, 0u);

    std::string ski = X509(pem, "-ext subjectKeyIdentifier");
    size_t nl = ski.find('\n');
    EXPECT_EQ(cert->SubjectKeyIdentifier(),
              nl == std::string::npos ? "" : ReplaceAll(Trim(ski.substr(nl)), ":", ""));

    std::string subject = X509(pem, "-subject -nameopt RFC2253");
    size_t cn = subject.find("CN=");
    std::string commonName = subject.substr(cn + 3, subject.find(',', cn) - cn - 3);
    EXPECT_EQ(cert->SubjectDisplayName(), commonName);

    std::string emails = X509(pem, "-email");
    EXPECT_EQ(cert->EmailAddress(), emails.substr(0, emails.find('\n')));

    std::string text = X509(pem, "-text");
    size_t bits = text.find("Public-Key: (");
    EXPECT_EQ(cert->PublicKeyLength(), std::atoi(text.c_str() + bits + 13));

    // Validity: the same moments, given in local time.
    double notBefore = OpenSslTime(AfterEquals(X509(pem, "-startdate")));
    double notAfter = OpenSslTime(AfterEquals(X509(pem, "-enddate")));
    EXPECT_NEAR(DateTimeToUnix(LocalToUTC(cert->ValidFrom())), notBefore, 0.5);
    EXPECT_NEAR(DateTimeToUnix(LocalToUTC(cert->ValidTo())), notAfter, 0.5);
    EXPECT_NEAR((cert->ValidTo() - UnixToDateTime(notAfter)) * 24, 5.5, 1e-6);

    EXPECT_EQ(cert->Version(), c.Version);
    EXPECT_EQ(cert->PublicKeyAlgorithm(), "1.2.840.113549.1.1.1");
    EXPECT_EQ(cert->PublicKeyAlgorithmLabel(), "RSA");
    EXPECT_EQ(cert->SignatureAlgorithm(), c.SignatureAlgorithm);
    EXPECT_EQ(cert->SignatureAlgorithmLabel(), c.SignatureLabel);
    EXPECT_EQ(cert->EnhancedKeyUsage(), c.EnhancedKeyUsage);
    EXPECT_FALSE(cert->HasPrivateKey());
    EXPECT_EQ(cert->KeyContainerName(), "");
    EXPECT_EQ(cert->FriendlyName(), "");
  }
}

TkxByteArray DerOf(const std::string& PemFile) {
  const std::string der = OpenSslToDer(PemFile);
  return TkxByteArray(der.begin(), der.end());
}

// A key reference needs an identifier for every certificate: without the extension (Bob, and
// Carol's version 1 certificate) it is computed from the public key as openssl computes it,
// while SubjectKeyIdentifier itself stays empty. With the extension, its value is taken, also
// when it is not the key's hash.
TEST(Certificate, KeyIdentifierIsTheExtensionOrComputedFromThePublicKey) {
  int withoutExtension = 0;
  for (const auto& c : kFieldCases) {
    SCOPED_TRACE(c.Pem);
    auto cert = TkxCertificate::CreateFromEncoded(DerOf(Fixture(c.Pem)));
    const std::string computed = kxtest::OpenSslKeyIdentifier(Fixture(c.Pem));
    ASSERT_EQ(computed.size(), 40u);
    // openssl's "hash" identifiers of Alice and the root are the same hash.
    EXPECT_EQ(cert->SubjectKeyIdentifierOrComputed(), computed);
    withoutExtension += cert->SubjectKeyIdentifier().empty();
  }
  EXPECT_EQ(withoutExtension, 2);  // Bob and Carol

  const std::string dir = kxtest::ScratchDir("certificate-ski");
  const kxtest::TCommandResult r =
      kxtest::OpenSsl({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", dir + "/key.pem",
                       "-out", dir + "/cert.pem", "-subj", "/CN=Chosen SKI", "-days", "1",
                       "-addext", "subjectKeyIdentifier=0A0B0C0D0E"});
  ASSERT_EQ(r.ExitCode, 0) << r.Error;
  auto chosen = TkxCertificate::CreateFromEncoded(DerOf(dir + "/cert.pem"));
  EXPECT_EQ(chosen->SubjectKeyIdentifier(), "0A0B0C0D0E");
  EXPECT_EQ(chosen->SubjectKeyIdentifierOrComputed(), "0A0B0C0D0E");
}

TEST(Certificate, NamesInBothOrders) {
  auto alice = TkxCertificate::CreateFromEncoded(FileBytes(Fixture("alice.der")));
  std::string subject = alice->GetSubjectName(false);
  std::string reversed = alice->GetSubjectName(true);
  EXPECT_EQ(subject.find("C=DE"), 0u) << subject;
  EXPECT_NE(subject.find("CN=Alice Example"), std::string::npos);
  EXPECT_LT(subject.find("O=kxsoap tests"), subject.find("CN=Alice Example"));
  EXPECT_GT(reversed.find("O=kxsoap tests"), reversed.find("CN=Alice Example")) << reversed;
  EXPECT_EQ(alice->GetIssuerName(false), "C=DE, O=kxsoap tests, CN=kx Test Intermediate CA");
  EXPECT_EQ(alice->GetIssuerName(true), "CN=kx Test Intermediate CA, O=kxsoap tests, C=DE");
  EXPECT_EQ(alice->IssuerDisplayName(), "kx Test Intermediate CA");
  // The e-mail attribute wins over the alternative name.
  EXPECT_EQ(alice->EmailAddress(), "alice@example.org");
}

TEST(Certificate, CreationPathsAgree) {
  auto fromDer = TkxCertificate::CreateFromEncoded(FileBytes(Fixture("alice.der")));
  std::string base64 = fromDer->GetEncodedBase64();
  // Lines of 76 characters with CR LF between them, none at the end.
  EXPECT_EQ(base64.find("\r\n"), 76u);
  EXPECT_NE(base64.substr(base64.size() - 2), "\r\n");
  auto fromBase64 = TkxCertificate::CreateFromBase64(base64);
  auto fromContext = TkxCertificate::CreateFromContext(fromDer->Context());
  EXPECT_EQ(fromBase64->Thumbprint(), fromDer->Thumbprint());
  EXPECT_EQ(fromContext->Thumbprint(), fromDer->Thumbprint());
  EXPECT_EQ(fromContext->GetEncoded(), FileBytes(Fixture("alice.der")));
  // The PEM body of the file itself, line breaks and all.
  std::string pem = ReadFile(Fixture("alice.pem"));
  size_t start = pem.find('\n') + 1;
  auto fromPem = TkxCertificate::CreateFromBase64(pem.substr(start, pem.find("-----END") - start));
  EXPECT_EQ(fromPem->Thumbprint(), fromDer->Thumbprint());
  // The certificate keeps its own reference: the source may go first.
  fromDer.reset();
  EXPECT_EQ(fromContext->SubjectDisplayName(), "Alice Example");
}

TEST(Certificate, InvalidInputRaises) {
  try {
    TkxCertificate::CreateFromBase64("");
    FAIL() << "no error";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument");
    EXPECT_EQ(e.ErrorCode(), -7);
  }
  EXPECT_THROW(TkxCertificate::CreateFromBase64("\r\n"), EkxCryptError);
  EXPECT_THROW(TkxCertificate::CreateFromContext(nullptr), EkxCryptError);
  EXPECT_THROW(TkxCertificate::CreateFromEncoded(nullptr, -1), EkxCryptError);
  for (const char* bad : {"garbage.der", "alice.pem"}) {
    SCOPED_TRACE(bad);
    try {
      TkxCertificate::CreateFromEncoded(FileBytes(Fixture(bad)));
      FAIL() << "no error";
    } catch (const EkxCryptError& e) {
      EXPECT_NE(e.ErrorCode(), 0);
      EXPECT_FALSE(e.Message().empty());
    }
  }
  // DER cut short.
  TkxByteArray der = FileBytes(Fixture("alice.der"));
  der.resize(der.size() / 2);
  EXPECT_THROW(TkxCertificate::CreateFromEncoded(der), EkxCryptError);
}

TEST(Certificate, PrivateKeyOnlyFromPkcs12) {
  TkxCertificateStore store;
  store.ImportFromFile(Fixture("alice.p12"), "kx-secret");
  TkxCertificate& withKey = store.Items().Items(0);
  EXPECT_TRUE(withKey.HasPrivateKey());
  EXPECT_FALSE(withKey.KeyContainerName().empty());
  EXPECT_EQ(withKey.FriendlyName(), "Alice key");
  auto copy = TkxCertificate::CreateFromContext(withKey.Context());
  EXPECT_TRUE(copy->HasPrivateKey());
  auto fromDer = TkxCertificate::CreateFromEncoded(withKey.GetEncoded());
  EXPECT_EQ(fromDer->Thumbprint(), withKey.Thumbprint());
  EXPECT_FALSE(fromDer->HasPrivateKey());
}

TEST(Certificate, SerialNumberConversions) {
  EXPECT_EQ(TkxCertificate::SerialNumberToDecimal("00A1B2"), "41394");
  EXPECT_EQ(TkxCertificate::SerialNumberFromDecimal("41394"), "a1b2");
}

TEST(CertificateList, OwnershipAndIndexing) {
  TkxCertificateList owning(true), borrowing(false);
  auto alice = TkxCertificate::CreateFromEncoded(FileBytes(Fixture("alice.der")));
  borrowing.Add(*alice);
  EXPECT_THROW(borrowing.Add(TkxCertificate::CreateFromEncoded(FileBytes(Fixture("alice.der")))),
               EInvalidOperation);
  EXPECT_THROW(owning.Add(*alice), EInvalidOperation);
  owning.Add(std::move(alice));
  EXPECT_EQ(owning.Count(), 1);
  EXPECT_EQ(&owning.Items(0), &borrowing.Items(0));
  try {
    owning.Items(1);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (1)");
  }
  borrowing.Clear();
  owning.Clear();
  EXPECT_EQ(owning.Count(), 0);
}

TEST(CertificateList, FindEndCertificate) {
  auto load = [](const char* name) {
    return TkxCertificate::CreateFromBase64(OpenSslBase64(OpenSslToDer(Fixture(name))));
  };
  auto root = load("root.pem"), inter = load("inter.pem"), end = load("alice.pem"),
       bob = load("bob.pem");
  TkxCertificateList empty(false);
  EXPECT_EQ(empty.FindEndCertificate(), nullptr);
  const TkxCertificate* orders[][3] = {{root.get(), inter.get(), end.get()},
                                       {end.get(), root.get(), inter.get()},
                                       {inter.get(), end.get(), root.get()}};
  for (auto& order : orders) {
    TkxCertificateList list(false);
    for (const TkxCertificate* c : order) list.Add(const_cast<TkxCertificate&>(*c));
    EXPECT_EQ(list.FindEndCertificate(), end.get());
  }
  // Two unrelated certificates: the second.
  TkxCertificateList unrelated(false);
  unrelated.Add(*bob);
  unrelated.Add(*root);
  EXPECT_EQ(unrelated.FindEndCertificate(), root.get());
}

}  // namespace
}  // namespace kx
