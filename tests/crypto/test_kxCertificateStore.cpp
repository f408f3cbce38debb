// The certificate store: PKCS #12 imports and their failures, searches, chains with their
// events, and the persisted settings.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxtest/kxFiles.h>
#include <kxtest/kxPeers.h>
#include "kxCryptoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kx {
namespace {

using test::Fixture;

constexpr const char* kPassword = "kx-secret";

TEST(CertificateStoreImport, ModernAndLegacyFiles) {
  for (const char* file : {"alice.p12", "alice-legacy.p12"}) {
    SCOPED_TRACE(file);
    TkxCertificateStore store;
    store.ImportFromFile(Fixture(file), kPassword);
    ASSERT_EQ(store.Items().Count(), 3);
    // The certificate with the private key comes first.
    EXPECT_EQ(store.Items().Items(0).SubjectDisplayName(), "Alice Example");
    EXPECT_TRUE(store.Items().Items(0).HasPrivateKey());
    EXPECT_FALSE(store.Items().Items(1).HasPrivateKey());
    store.CloseStore();
    EXPECT_EQ(store.Items().Count(), 0);
  }
}

TEST(CertificateStoreImport, SecondImportAddsNothingNew) {
  TkxCertificateStore store;
  store.ImportFromFile(Fixture("alice.p12"), kPassword);
  store.ImportFromFile(Fixture("alice.p12"), kPassword);
  EXPECT_EQ(store.Items().Count(), 3);
  store.ImportFromFile(Fixture("bob-empty.p12"), "");
  EXPECT_EQ(store.Items().Count(), 4);
}

TEST(CertificateStoreImport, EmptyPasswordAndNoPassword) {
  for (const char* file : {"bob-empty.p12", "bob-nopass.p12"}) {
    SCOPED_TRACE(file);
    TkxCertificateStore store;
    store.ImportFromFile(Fixture(file), "");
    ASSERT_EQ(store.Items().Count(), 1);
    EXPECT_EQ(store.Items().Items(0).SubjectDisplayName(), "Bob NoMail");
    EXPECT_TRUE(store.Items().Items(0).HasPrivateKey());
  }
}

TEST(CertificateStoreImport, StreamFromItsPosition) {
  std::string bytes = kxtest::ReadFile(Fixture("bob-empty.p12"));
  TStringStream stream("leading bytes" + bytes);
  stream.SetPosition(13);
  TkxCertificateStore store;
  store.ImportFromStream(stream, "", ImportOption(ioExportable));
  EXPECT_EQ(store.Items().Count(), 1);
}

TEST(CertificateStoreImport, FileThatIsAPipe) {
  // /dev/stdin or <(cat file.p12): the file has no size, and is still read whole.
  const kxtest::TPipeFile pipe(kxtest::ReadFile(Fixture("alice.p12")));
  TkxCertificateStore store;
  store.ImportFromFile(pipe.Path(), kPassword);
  ASSERT_EQ(store.Items().Count(), 3);
  EXPECT_TRUE(store.Items().Items(0).HasPrivateKey());
}

TEST(CertificateStoreImport, FailuresRaiseThroughPfxImport) {
  struct {
    const char* File;
    const char* Password;
  } const cases[] = {
      {"alice.p12", "wrong"},
      {"alice.p12", ""},
      {"alice-legacy.p12", "wrong"},
      {"alice-flipped.p12", kPassword},
      {"alice-truncated.p12", kPassword},
      {"garbage.der", ""},
      {"alice.pem", kPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " / " + c.Password);
    TkxCertificateStore store;
    try {
      store.ImportFromFile(Fixture(c.File), c.Password);
      FAIL() << "no error";
    } catch (const EkxCryptError& e) {
      EXPECT_NE(e.ErrorCode(), 0);
      EXPECT_EQ(e.Message(), GetCryptErrorText(e.ErrorCode(), "PFXImportCertStore"));
      EXPECT_EQ(e.Message().find("\r"), std::string::npos);
    }
    EXPECT_EQ(store.Items().Count(), 0);
  }
  TkxCertificateStore store;
  try {
    store.ImportFromFile(Fixture("alice.p12"), "wrong");
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), ERROR_INVALID_PASSWORD);
  }
  TStringStream empty;
  EXPECT_THROW(store.ImportFromStream(empty, "", 0), EkxCryptError);
  EXPECT_THROW(store.ImportFromFile(Fixture("no-such-file.p12"), ""), EFOpenError);
}

class CertificateStoreSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    FStore.ImportFromFile(Fixture("alice.p12"), kPassword);
    FStore.ImportFromFile(Fixture("bob-empty.p12"), "");
    ASSERT_EQ(FStore.Items().Count(), 4);
    FAlice = &FStore.Items().Items(0);
  }
  TkxCertificateStore FStore;
  TkxCertificate* FAlice = nullptr;
};

TEST_F(CertificateStoreSearch, ByIssuerAndSerial) {
  ASSERT_EQ(FAlice->SerialNumber(), "00A1B2");
  std::string issuer = FAlice->GetIssuerName(false);
  std::string reversed = FAlice->GetIssuerName(true);
  for (const std::string& i : {issuer, reversed, LowerCase(issuer)}) {
    for (const char* serial : {"a1b2", "00A1B2", " 0a1b2 "}) {
      EXPECT_EQ(FStore.FindByIssuerAndSerial(i, serial), FAlice) << i << " / " << serial;
    }
  }
  EXPECT_EQ(FStore.FindByIssuerAndSerial(issuer, "A1B3"), nullptr);
  EXPECT_EQ(FStore.FindByIssuerAndSerial("CN=Someone Else", "A1B2"), nullptr);
}

TEST_F(CertificateStoreSearch, BySerialNumber) {
  EXPECT_EQ(FStore.FindBySerialNumber("00a1b2", ""), FAlice);
  EXPECT_EQ(FStore.FindBySerialNumber("00A1B2", "kx Test Intermediate CA"), FAlice);
  EXPECT_EQ(FStore.FindBySerialNumber("00A1B2", "kx Test Root CA"), nullptr);
  EXPECT_EQ(FStore.FindBySerialNumber("A1B2", ""), nullptr);  // not normalised
}

TEST_F(CertificateStoreSearch, ByKeyIdentifierSubjectAndThumbprint) {
  EXPECT_EQ(FStore.FindBySubjectKeyIdentifier(LowerCase(FAlice->SubjectKeyIdentifier())), FAlice);
  EXPECT_EQ(FStore.FindBySubject(FAlice->GetSubjectName(true)), FAlice);
  EXPECT_EQ(FStore.FindBySubject(FAlice->GetSubjectName(false)), FAlice);
  EXPECT_EQ(FStore.FindByThumbprint(LowerCase(FAlice->Thumbprint())), FAlice);
  EXPECT_EQ(FStore.FindByThumbprint("00"), nullptr);
  // The root is in the store without its key.
  TkxCertificate* root = FStore.FindBySubject("C=DE, O=kxsoap tests, CN=kx Test Root CA");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(FStore.FindByThumbprint(root->Thumbprint(), true), nullptr);
  EXPECT_EQ(FStore.FindByThumbprint(root->Thumbprint(), false), root);
  // Bob has no key identifier extension: the empty text must not match him, the identifier
  // computed from his key does.
  EXPECT_EQ(FStore.FindBySubjectKeyIdentifier(""), nullptr);
  TkxCertificate* bob = FStore.FindBySubject("O=kxsoap tests, CN=Bob NoMail");
  ASSERT_NE(bob, nullptr);
  ASSERT_EQ(bob->SubjectKeyIdentifier(), "");
  const std::string computed = kxtest::OpenSslKeyIdentifier(Fixture("bob.pem"));
  EXPECT_EQ(FStore.FindBySubjectKeyIdentifier(LowerCase(computed)), bob);
  EXPECT_EQ(FStore.FindBySubjectKeyIdentifier(computed, true), bob);
  EXPECT_EQ(FStore.FindByThumbprint(""), nullptr);
}

TEST(CertificateStoreChain, RootFirstWithOneEventPerElement) {
  TkxCertificateStore store;
  store.ImportFromFile(Fixture("alice.p12"), kPassword);
  std::vector<std::string> events;
  std::vector<uint32_t> infos;
  store.OnCertificateVerified = [&](TkxCertificateStore& Sender, TkxCertificate& C, uint32_t Status,
                                    uint32_t Info) {
    EXPECT_EQ(&Sender, &store);
    events.push_back(C.SubjectDisplayName());
    infos.push_back(Info);
    (void)Status;
  };
  TkxCertificate& alice = store.Items().Items(0);
  auto chain = store.GetCertificateChain(alice);
  ASSERT_EQ(chain->Count(), 3);
  EXPECT_TRUE(chain->OwnsObjects());
  EXPECT_EQ(chain->Items(0).SubjectDisplayName(), "kx Test Root CA");
  EXPECT_EQ(chain->Items(1).SubjectDisplayName(), "kx Test Intermediate CA");
  EXPECT_EQ(chain->Items(2).Thumbprint(), alice.Thumbprint());
  EXPECT_EQ(events, (std::vector<std::string>{"kx Test Root CA", "kx Test Intermediate CA",
                                              "Alice Example"}));
  EXPECT_NE(infos[0] & CERT_TRUST_IS_SELF_SIGNED, 0u);

  // The statuses: the test root is not in the system trust store.
  TkxCertificateList list(true);
  TkxCertificateChainStatus status =
      store.BuildCertificateChain(alice.Context()->hCertStore, alice, list);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_NE(status.TrustErrorStatus & CERT_TRUST_IS_UNTRUSTED_ROOT, 0u);
  EXPECT_EQ(status.TrustErrorStatus & CERT_TRUST_IS_NOT_SIGNATURE_VALID, 0u);
  // A borrowing list cannot take the chain's certificates.
  TkxCertificateList borrowing(false);
  EXPECT_THROW(store.BuildCertificateChain(nullptr, alice, borrowing), EInvalidOperation);
}

TEST(CertificateStoreChain, WithoutTheIssuersTheChainIsPartial) {
  TkxCertificateStore store;
  store.ImportFromFile(Fixture("bob-empty.p12"), "");
  std::string der = kxtest::ReadFile(Fixture("alice.der"));
  auto single = TkxCertificate::CreateFromEncoded(der.data(), static_cast<int32_t>(der.size()));
  TkxCertificateList list(true);
  TkxCertificateChainStatus status = store.BuildCertificateChain(nullptr, *single, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_NE(status.TrustErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN, 0u);
}

TEST(CertificateStoreSettings, DefaultsAndPersistence) {
  TkxCertificateStore store;
  EXPECT_EQ(store.StoreName(), "MY");
  EXPECT_EQ(store.StoreLocation(), slCurrentUser);
  EXPECT_EQ(store.CSP(), "Microsoft Base Cryptographic Provider v1.0");
  EXPECT_EQ(store.ProviderType(), 1);
  EXPECT_EQ(store.KeyLength(), 1024);
  EXPECT_EQ(store.KeyType(), ktKeyExchange);
  EXPECT_EQ(store.ValidFrom(), std::floor(Now()));
  EXPECT_EQ(store.ValidTo(), store.ValidFrom() + 365);
  EXPECT_EQ(store.CertChainFlags(), 0u);
  // Defaults are not stored.
  EXPECT_EQ(WriteObjectProperties(store), "");

  store.SetStoreName("addressbook");
  store.SetStoreLocation(slLocalMachine);
  store.SetValidFrom(40008);
  store.SetKeyType(ktSignature);
  store.SetCertChainFlags(ChainFlag(rfCheckAll) | ChainFlag(rfCacheEndCert));
  store.EnhancedKeyUsage().Add("1.3.6.1.5.5.7.3.2");
  std::string text = WriteObjectProperties(store);
  TkxCertificateStore copy;
  ReadObjectProperties(text, copy);
  EXPECT_EQ(copy.StoreName(), "addressbook");
  EXPECT_EQ(copy.StoreLocation(), slLocalMachine);
  EXPECT_EQ(copy.ValidFrom(), 40008);
  EXPECT_EQ(copy.ValidTo(), store.ValidTo());
  EXPECT_EQ(copy.KeyType(), ktSignature);
  EXPECT_EQ(copy.CertChainFlags(), ChainFlag(rfCheckAll) | ChainFlag(rfCacheEndCert));
  ASSERT_EQ(copy.EnhancedKeyUsage().Count(), 1);
  EXPECT_EQ(copy.EnhancedKeyUsage()[0], "1.3.6.1.5.5.7.3.2");
  EXPECT_THROW(ReadObjectProperties("KeyLength = 'long'", copy), EReadError);

  EXPECT_EQ(GetStoreLocationFlags(slCurrentUser), 0x10000u);
  EXPECT_EQ(GetStoreLocationFlags(slLocalMachine), 0x20000u);
}

}  // namespace
}  // namespace kx
