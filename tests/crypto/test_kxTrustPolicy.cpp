// The trust policy: signers trusted through an anchor (intermediates added or offered) or a pin,
// and refused for an unrelated root, their validity at the verification time, key usage, key
// size, an issuer that is no CA or has expired, and subject patterns; anchors read from files.
#include <kxsoap/crypto/kxTrustPolicy.h>

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace kx {
namespace {

std::string Fixture(const std::string& Name) { return kxtest::Fixture("trust", Name); }

// A certificate of the trust fixtures, read from its PEM file.
std::unique_ptr<TkxCertificate> Load(const std::string& Name) {
  std::string pem = kxtest::ReadFile(Fixture(Name + ".pem"));
  const size_t begin = pem.find('\n', pem.find("-----BEGIN CERTIFICATE-----")) + 1;
  return TkxCertificate::CreateFromBase64(pem.substr(begin, pem.find("-----END") - begin));
}

// A certificate's validity end as openssl prints it, as a date ("2029-01-01").
std::string OpenSslEndDate(const std::string& Name) {
  const std::string out =
      kxtest::OpenSslX509(Fixture(Name + ".pem"), "-noout -enddate -dateopt iso_8601");
  return out.substr(out.find('=') + 1, 10);
}

// A UTC date-time Days after a certificate's notBefore (openssl sets it to when it was made).
TDateTime DaysAfterStart(const TkxCertificate& Certificate, double Days) {
  return LocalToUTC(Certificate.ValidFrom()) + Days;
}

class TrustPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"root", "other-root", "inter", "signer", "certsign", "keyenc", "small", "nousage", "ec",
          "notca", "under-notca", "short-inter", "under-short"}) {
      Certs[name] = Load(name);
    }
  }

  TkxCertificate& C(const std::string& Name) { return *Certs.at(Name); }

  // The root as anchor and every intermediate added.
  void Standard(TkxTrustPolicy& Policy) {
    Policy.AddTrustAnchor(C("root"));
    for (const char* name : {"inter", "notca", "short-inter"}) Policy.AddIntermediate(C(name));
  }

  std::map<std::string, std::unique_ptr<TkxCertificate>> Certs;
};

TEST_F(TrustPolicy, SignersThroughTheRoot) {
  TkxTrustPolicy policy;
  Standard(policy);
  const TDateTime inside = DaysAfterStart(C("signer"), 1);
  struct Row {
    const char* Signer;
    double Days;  // after the signer's start
    std::string Reason;
  };
  const Row rows[] = {
      {"signer", 1, ""},
      {"ec", 1, ""},
      {"nousage", 1, ""},  // no key usage extension: every usage
      {"small", 1, ""},    // 1024 bits pass the default profile
      {"certsign", 1, "the key usage does not allow signing"},
      {"keyenc", 1, "the key usage does not allow signing"},
      {"under-notca", 1, "an issuer in the chain is not a certification authority"},
      // The signer is valid for 730 days, its issuer for 30.
      {"under-short", 60, "a certificate of the chain is not valid at the verification time"},
      {"signer", 800, "the certificate expired on " + OpenSslEndDate("signer")},
      {"signer", -2, "the certificate is not valid before "},
  };
  for (const Row& row : rows) {
    const TkxTrustResult r =
        policy.Evaluate(C(row.Signer), nullptr, DaysAfterStart(C(row.Signer), row.Days));
    EXPECT_EQ(r.Trusted, row.Reason.empty()) << row.Signer << " " << row.Days;
    EXPECT_EQ(r.Reason.substr(0, row.Reason.size()), row.Reason) << row.Signer << " " << row.Days;
    if (row.Reason.empty()) {
      EXPECT_EQ(r.Reason, "") << row.Signer;
    }
  }
  // The default time is now, from the clock seam.
  EXPECT_TRUE(policy.Evaluate(C("signer")).Trusted);
  const double unixInside = DateTimeToUnix(inside);
  SetClockOverride([unixInside] { return unixInside + 800 * SecsPerDay; });
  const TkxTrustResult late = policy.Evaluate(C("signer"));
  SetClockOverride(nullptr);
  EXPECT_EQ(late.Reason, "the certificate expired on " + OpenSslEndDate("signer"));
}

TEST_F(TrustPolicy, IntermediatesAddedOrOfferedAndForeignRoots) {
  const TDateTime at = DaysAfterStart(C("signer"), 1);
  // Offered with the message instead of added to the policy.
  TkxTrustPolicy rootOnly;
  rootOnly.AddTrustAnchor(C("root"));
  EXPECT_EQ(rootOnly.Evaluate(C("signer"), nullptr, at).Reason,
            "the chain does not end at a trusted anchor");
  TkxCertificateList offered(false);
  offered.Add(C("signer"));
  offered.Add(C("inter"));
  EXPECT_TRUE(rootOnly.Evaluate(C("signer"), &offered, at).Trusted);

  // An intermediate as anchor ends the chain where it stands.
  TkxTrustPolicy interAnchor;
  interAnchor.AddTrustAnchor(C("inter"));
  EXPECT_TRUE(interAnchor.Evaluate(C("signer"), nullptr, at).Trusted);

  // An unrelated root trusts nothing of this chain, nor does the self-signed signer's own root
  // when it is only offered.
  TkxTrustPolicy foreign;
  foreign.AddTrustAnchor(C("other-root"));
  foreign.AddIntermediate(C("inter"));
  offered.Add(C("root"));
  EXPECT_EQ(foreign.Evaluate(C("signer"), &offered, at).Reason,
            "the chain does not end at a trusted anchor");
}

TEST_F(TrustPolicy, PinsEmptyPoliciesAndProfiles) {
  const TDateTime at = DaysAfterStart(C("signer"), 1);
  TkxTrustPolicy empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.Evaluate(C("signer"), nullptr, at).Reason,
            "no trust anchor or pinned certificate is configured");
  TkxTrustPolicy system;
  system.SetUseSystemStore(true);
  EXPECT_FALSE(system.Empty());
  EXPECT_EQ(system.Evaluate(C("signer"), nullptr, at).Reason,
            "the chain does not end at a trusted anchor");

  // A pin is trusted without a chain, but not outside its validity nor with a key too small.
  TkxTrustPolicy pinned;
  pinned.AddPinnedCertificate(C("signer"));
  pinned.AddPinnedCertificate(C("small"));
  EXPECT_FALSE(pinned.Empty());
  EXPECT_TRUE(pinned.Evaluate(C("signer"), nullptr, at).Trusted);
  EXPECT_EQ(pinned.Evaluate(C("signer"), nullptr, at + 800).Reason,
            "the certificate expired on " + OpenSslEndDate("signer"));
  EXPECT_EQ(pinned.Evaluate(C("ec"), nullptr, at).Reason,
            "the certificate is not one of the pinned certificates");
  EXPECT_TRUE(pinned.Evaluate(C("small"), nullptr, at).Trusted);

  EXPECT_EQ(pinned.MinRsaKeyBits(), 1024);
  EXPECT_EQ(pinned.MinEcKeyBits(), 256);
  pinned.ApplyProfile(TkxTrustProfile::Strict);
  EXPECT_EQ(pinned.MinRsaKeyBits(), 2048);
  EXPECT_EQ(pinned.MinEcKeyBits(), 256);
  EXPECT_EQ(pinned.Evaluate(C("small"), nullptr, at).Reason,
            "the RSA key has 1024 bits, fewer than 2048");
  EXPECT_TRUE(pinned.Evaluate(C("signer"), nullptr, at).Trusted);
  pinned.ApplyProfile(TkxTrustProfile::Default);
  EXPECT_TRUE(pinned.Evaluate(C("small"), nullptr, at).Trusted);

  TkxTrustPolicy ec;
  Standard(ec);
  ec.SetMinEcKeyBits(384);
  EXPECT_EQ(ec.Evaluate(C("ec"), nullptr, at).Reason, "the EC key has 256 bits, fewer than 384");
}

TEST_F(TrustPolicy, SubjectPatterns) {
  const TDateTime at = DaysAfterStart(C("signer"), 1);
  EXPECT_EQ(C("signer").GetSubjectName(false), "C=DE, O=kxsoap trust tests, CN=Trust Signer");
  struct Row {
    const char* Pattern;
    bool Trusted;
  };
  constexpr Row rows[] = {
      {"C=DE, O=kxsoap trust tests, CN=Trust Signer", true},
      {".*CN=Trust Signer", true},
      {"CN=Trust Signer", false},  // the whole subject must match
      {".*CN=EC Signer", false},
  };
  for (const Row& row : rows) {
    TkxTrustPolicy policy;
    Standard(policy);
    policy.AddSubjectPattern(row.Pattern);
    const TkxTrustResult r = policy.Evaluate(C("signer"), nullptr, at);
    EXPECT_EQ(r.Trusted, row.Trusted) << row.Pattern;
    EXPECT_EQ(r.Reason, row.Trusted ? "" : "the subject matches no pattern") << row.Pattern;
  }
  // Any of several patterns will do.
  TkxTrustPolicy several;
  Standard(several);
  several.AddSubjectPattern(".*CN=EC Signer");
  several.AddSubjectPattern(".*CN=Trust Signer");
  EXPECT_TRUE(several.Evaluate(C("signer"), nullptr, at).Trusted);

  try {
    several.AddSubjectPattern("CN=(unclosed");
    ADD_FAILURE() << "an invalid pattern was taken";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.ErrorCode(), kxcryptmsg::InvalidSubjectPatternCode);
    EXPECT_NE(e.Message().find("'CN=(unclosed'"), std::string::npos) << e.Message();
  }
}

TEST_F(TrustPolicy, AnchorsFromFiles) {
  const TDateTime at = DaysAfterStart(C("signer"), 1);
  // PEM with several blocks (the root first, or after another root), and DER.
  const std::string reversed = kxtest::ScratchDir("trust-policy") + "/reversed.pem";
  kxtest::WriteFile(reversed, kxtest::ReadFile(Fixture("other-root.pem")) +
                                  kxtest::ReadFile(Fixture("root.pem")));
  for (const std::string& file : {Fixture("anchors.pem"), reversed, Fixture("root.der")}) {
    TkxTrustPolicy policy;
    policy.AddTrustAnchorsFromFile(file);
    policy.AddIntermediate(C("inter"));
    EXPECT_TRUE(policy.Evaluate(C("signer"), nullptr, at).Trusted) << file;
    // The same bytes read elsewhere (standard input).
    TkxTrustPolicy fromBytes;
    fromBytes.AddTrustAnchorsFromBytes(kxtest::ReadFile(file), "-");
    fromBytes.AddIntermediate(C("inter"));
    EXPECT_TRUE(fromBytes.Evaluate(C("signer"), nullptr, at).Trusted) << file;
  }
  try {
    TkxTrustPolicy policy;
    policy.AddTrustAnchorsFromBytes(kxtest::ReadFile(Fixture("signer.key")), "-");
    ADD_FAILURE() << "a key is no anchor";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(e.ErrorCode(), kxcryptmsg::TrustFileHoldsNoCertificateCode);
  }

  struct Row {
    std::string File;
    int32_t Code;
  };
  const Row rows[] = {
      {Fixture("no-certificate.pem"), kxcryptmsg::TrustFileHoldsNoCertificateCode},
      {Fixture("signer.key"),
       kxcryptmsg::TrustFileHoldsNoCertificateCode},  // PEM, but no certificate
      {Fixture("missing.pem"), kxcryptmsg::TrustFileUnreadableCode},
      {kxtest::FixtureDir("trust"), kxcryptmsg::TrustFileUnreadableCode},
  };
  for (const Row& row : rows) {
    TkxTrustPolicy policy;
    try {
      policy.AddTrustAnchorsFromFile(row.File);
      ADD_FAILURE() << row.File;
    } catch (const EkxCryptError& e) {
      EXPECT_EQ(e.ErrorCode(), row.Code) << row.File;
      EXPECT_NE(e.Message().find(row.File), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(policy.Empty()) << row.File;
  }
}

}  // namespace
}  // namespace kx
