// The receiver's trust in signers: a message signed here by the trust fixtures' signer verifies
// and is trusted with their root as anchor (the intermediate added to the policy or carried in
// the message); with an unrelated anchor it is refused with -110, or only reported when
// untrusted signers are not refused; without a policy verification stays as it was.
#include "kxSoapTestSupport.h"

#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/platform/rtl/rtlFiler.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>

#include <gtest/gtest.h>

#include <regex>

namespace kx {
namespace {

using namespace soaptest;

std::string TrustFixture(const std::string& Name) { return kxtest::Fixture("trust", Name); }

std::unique_ptr<TkxCertificate> LoadPem(const std::string& Name) {
  const std::string pem = kxtest::ReadFile(TrustFixture(Name + ".pem"));
  const size_t begin = pem.find('\n', pem.find("-----BEGIN CERTIFICATE-----")) + 1;
  return TkxCertificate::CreateFromBase64(pem.substr(begin, pem.find("-----END") - begin));
}

class SoapTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    Store.ImportFromFile(TrustFixture("signer-chain.p12"), FixturePassword);
    Signed = SignSample(KeyCertificate(Store));
    Root = LoadPem("root");
    Inter = LoadPem("inter");
    OtherRoot = LoadPem("other-root");
  }

  void Verify(const std::string& Text) {
    LoadText(Receiver, Text);
    Receiver.VerifyMessage();
  }

  // The signed message with a second binary security token carrying the intermediate.
  std::string WithIntermediateToken() const {
    const std::regex token(
        R"((<([A-Za-z0-9]+:)?BinarySecurityToken\b[^>]*?Id=")([^"]*)("[^>]*>)[^<]*(</[^>]*>))");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(Signed, m, token));
    const std::string extra =
        m[1].str() + m[3].str() + "-inter" + m[4].str() + Inter->GetEncodedBase64() + m[5].str();
    return Signed.substr(0, m.position(0) + m.length(0)) + extra +
           Signed.substr(m.position(0) + m.length(0));
  }

  TkxCertificateStore Store;
  std::string Signed;
  std::unique_ptr<TkxCertificate> Root, Inter, OtherRoot;
  TkxSoapMessage Receiver;
};

TEST_F(SoapTrust, TrustedThroughTheRoot) {
  TkxTrustPolicy policy;
  policy.AddTrustAnchor(*Root);
  policy.AddIntermediate(*Inter);
  Receiver.SetTrustPolicy(&policy);
  EXPECT_EQ(Receiver.TrustPolicy(), &policy);
  Verify(Signed);
  ASSERT_EQ(Receiver.SignerCertificates().Count(), 1);
  ASSERT_EQ(Receiver.SignerTrust().size(), 1u);
  EXPECT_TRUE(Receiver.SignerTrust()[0].Trusted);
  EXPECT_EQ(Receiver.SignerTrust()[0].Reason, "");

  // The intermediate may come with the message instead: the other tokens are offered.
  TkxTrustPolicy rootOnly;
  rootOnly.AddTrustAnchor(*Root);
  Receiver.SetTrustPolicy(&rootOnly);
  Verify(WithIntermediateToken());
  ASSERT_EQ(Receiver.SignerTrust().size(), 1u);
  EXPECT_TRUE(Receiver.SignerTrust()[0].Trusted) << Receiver.SignerTrust()[0].Reason;
  ExpectSoapError([&] { Verify(Signed); }, kxsoapmsg::SignerNotTrustedCode);
}

TEST_F(SoapTrust, UntrustedSignersRefusedOrReported) {
  TkxTrustPolicy foreign;
  foreign.AddTrustAnchor(*OtherRoot);
  foreign.AddIntermediate(*Inter);
  Receiver.SetTrustPolicy(&foreign);
  EXPECT_TRUE(Receiver.RefuseUntrustedSigners());
  try {
    Verify(Signed);
    ADD_FAILURE() << "an untrusted signer was accepted";
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), -110);
    EXPECT_EQ(e.Message(), "The signer is not trusted: the chain does not end at a trusted anchor");
  }
  EXPECT_EQ(Receiver.Signatures().Count(), 0);
  EXPECT_EQ(Receiver.SignerCertificates().Count(), 0);
  EXPECT_TRUE(Receiver.SignerTrust().empty());

  Receiver.SetRefuseUntrustedSigners(false);
  Verify(Signed);
  ASSERT_EQ(Receiver.SignerCertificates().Count(), 1);
  ASSERT_EQ(Receiver.SignerTrust().size(), 1u);
  EXPECT_FALSE(Receiver.SignerTrust()[0].Trusted);
  EXPECT_EQ(Receiver.SignerTrust()[0].Reason, "the chain does not end at a trusted anchor");

  // An empty policy trusts no one.
  TkxTrustPolicy empty;
  Receiver.SetTrustPolicy(&empty);
  Receiver.SetRefuseUntrustedSigners(true);
  ExpectSoapError([&] { Verify(Signed); }, kxsoapmsg::SignerNotTrustedCode);
}

TEST_F(SoapTrust, WithoutPolicyNothingChanges) {
  // A policy's verdicts go with the next verification that has none.
  TkxTrustPolicy policy;
  policy.AddTrustAnchor(*Root);
  policy.AddIntermediate(*Inter);
  Receiver.SetTrustPolicy(&policy);
  Verify(Signed);
  ASSERT_EQ(Receiver.SignerTrust().size(), 1u);
  Receiver.SetTrustPolicy(nullptr);
  Verify(Signed);
  EXPECT_EQ(Receiver.SignerCertificates().Count(), 1);
  EXPECT_TRUE(Receiver.SignerTrust().empty());
  // The signer's own certificate in the message verifies the signature, as before.
  EXPECT_EQ(Receiver.SignerCertificates().Items(0).Thumbprint(),
            KeyCertificate(Store).Thumbprint());
}

TEST_F(SoapTrust, SettingsPersistAndSurviveResetContent) {
  TkxTrustPolicy policy;
  Receiver.SetTrustPolicy(&policy);
  Receiver.ResetContent();
  EXPECT_EQ(Receiver.TrustPolicy(), &policy);

  // The default is not stored; false is, and reads back. The policy is never stored.
  EXPECT_EQ(WriteObjectProperties(Receiver).find("RefuseUntrustedSigners"), std::string::npos);
  Receiver.SetRefuseUntrustedSigners(false);
  const std::string stored = WriteObjectProperties(Receiver);
  EXPECT_NE(stored.find("RefuseUntrustedSigners = False"), std::string::npos) << stored;
  TkxSoapMessage read;
  ReadObjectProperties(stored, read);
  EXPECT_FALSE(read.RefuseUntrustedSigners());
  EXPECT_EQ(read.TrustPolicy(), nullptr);
}

}  // namespace
}  // namespace kx
