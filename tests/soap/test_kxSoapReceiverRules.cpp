// The receiver's rules against rearranged messages: a correctly signed message, altered around
// its signed parts and never signed again, is refused by VerifyMessage (SOAP structure, the
// Security header for this receiver, signed positions, bounded work), and the unaltered message
// and the harmless variants are accepted. Each row also records what xmlsec1 says about the same
// file, so a change of the peer or of our generator shows.
#include "kxSoapTestSupport.h"

#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/soap/kxSoapReplayCache.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

const std::string WsseNs = kxns::WsseExtension;
const std::string SignedOperation = "<Operation Id=\"MsgOperation\">TestAction</Operation>";
const std::string BodyStart = "<soap:Body Id=\"MsgBody\">";

// The whole wsse:Security element of a message signed here.
std::string SecurityElement(const std::string& Text) {
  const size_t from = Text.find("<wsse:Security");
  const size_t to = Text.find("</wsse:Security>");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  return Text.substr(from, to + 16 - from);
}

std::string SignatureElement(const std::string& Text) {
  const size_t from = Text.find("<ds:Signature ");
  const size_t to = Text.find("</ds:Signature>");
  return Text.substr(from, to + 15 - from);
}

std::string MoveHeaderAfterBody(const std::string& Text) {
  const size_t from = Text.find("<soap:Header");
  const size_t to = Text.find("</soap:Header>") + 14;
  const std::string header = Text.substr(from, to - from);
  std::string moved = Text.substr(0, from) + Text.substr(to);
  return ReplaceOnce(moved, "</soap:Envelope>", header + "</soap:Envelope>");
}

std::string CorruptSignatureValue(const std::string& Text) {
  const size_t at = Text.find("<ds:SignatureValue>") + 19;
  std::string changed = Text;
  changed[at] = changed[at] == 'A' ? 'B' : 'A';
  return changed;
}

class SoapReceiverRules : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("receiver-rules");
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
  }

  // 0 when VerifyMessage accepts the text, else the code it raises.
  int32_t OurVerdict(const std::string& Text, const std::string& Actor = "") {
    TkxSoapMessage receiver;
    receiver.SetActor(Actor);
    LoadText(receiver, Text);
    try {
      receiver.VerifyMessage();
    } catch (const EkxSoapMessageError& e) {
      EXPECT_EQ(receiver.Signatures().Count(), 0);
      return e.ErrorCode();
    }
    EXPECT_GT(receiver.Signatures().Count(), 0);
    return 0;
  }

  // Whether xmlsec1 verifies the text's first signature with the signer's certificate.
  bool Xmlsec1Accepts(const std::string& Text) {
    const std::string file = Dir + "/message.xml";
    WriteFile(file, Text);
    const std::vector<std::string> ids = {std::string(kxns::Soap11Envelope) + ":Body", "Operation",
                                          "TestData",
                                          std::string(kxns::WsseUtility) + ":Timestamp"};
    return kxtest::Xmlsec1Verify(file, {.IdNodes = ids, .PubKeyCertPem = Fixture("signer.pem")})
               .ExitCode == 0;
  }

  struct TCase {
    const char* Name;
    std::string Text;
    int32_t Code;  // 0: accepted
    bool Xmlsec1;  // xmlsec1 verifies it
    std::string Actor = "";
  };

  void Check(const std::vector<TCase>& Cases) {
    for (const TCase& c : Cases) {
      SCOPED_TRACE(c.Name);
      EXPECT_EQ(OurVerdict(c.Text, c.Actor), c.Code);
      EXPECT_EQ(Xmlsec1Accepts(c.Text), c.Xmlsec1);
    }
  }

  std::string Dir;
  std::unique_ptr<TkxCertificateStore> Store;
  TkxCertificate* Signer = nullptr;
};

constexpr int32_t Format = kxsoapmsg::FormatErrorCode;

TEST_F(SoapReceiverRules, RearrangedEnvelopesAreRefused) {
  const std::string text = SignSample(*Signer);
  const std::string security = SecurityElement(text);
  const std::string forged = "<soap:Body><Transfer>all the money</Transfer></soap:Body>";
  Check({
      {"unaltered", text, 0, true},
      {"unsigned Body before the signed one", ReplaceOnce(text, BodyStart, forged + BodyStart),
       Format, true},
      {"unsigned Body before the Header",
       ReplaceOnce(text, "<soap:Header", forged + "<soap:Header"), Format, true},
      {"signed Body wrapped in a header element", WrapBody(text, "Wrapper"), Format, true},
      {"Header after the Body", MoveHeaderAfterBody(text), Format, true},
      {"other element of the envelope namespace",
       ReplaceOnce(text, BodyStart, "<soap:Fault/>" + BodyStart), Format, true},
      {"qualified element after the Body (SOAP 1.1 allows it)",
       ReplaceOnce(text, "</soap:Envelope>", "<x:Trailer xmlns:x=\"urn:x\"/></soap:Envelope>"), 0,
       true},
      {"unqualified element after the Body",
       ReplaceOnce(text, "</soap:Envelope>", "<Trailer/></soap:Envelope>"), Format, true},
      {"Envelope element inside the Body",
       ReplaceOnce(text, "<TestData>", "<soap:Envelope/><TestData>"), Format, false},
  });
}

TEST_F(SoapReceiverRules, TheSecurityHeaderIsTheOneForThisReceiver) {
  const std::string text = SignSample(*Signer);
  const std::string security = SecurityElement(text);
  const std::string otherActor =
      "<wsse:Security xmlns:wsse=\"" + WsseNs + "\" soap:actor=\"urn:other\">";
  auto withActor = [&](const std::string& Actor) {
    return ReplaceOnce(text, "<wsse:Security ", "<wsse:Security soap:actor=\"" + Actor + "\" ");
  };
  Check({
      {"second Security header with a corrupted signature after the signed one",
       ReplaceOnce(text, security, security + CorruptSignatureValue(security)), Format, true},
      {"empty Security of another namespace first",
       ReplaceOnce(text, security, "<x:Security xmlns:x=\"urn:other\"/>" + security), 0, true},
      {"Security header for another actor beside ours",
       ReplaceOnce(text, security, otherActor + "</wsse:Security>" + security), 0, true},
      {"the only Security header is for the next node",
       withActor("http://schemas.xmlsoap.org/soap/actor/next"), Format, true},
      {"the Security header is for this receiver's actor", withActor("urn:me"), 0, true, "urn:me"},
      {"the Security header is for another actor", withActor("urn:you"), Format, true, "urn:me"},
      {"the Security header is for the ultimate receiver",
       withActor("http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver"), 0, true},
  });
}

TEST_F(SoapReceiverRules, SignedElementsMustStandWhereTheyAreProcessed) {
  const std::string text = SignSample(*Signer);
  const std::string security = SecurityElement(text);
  const std::string unsignedOperation = "<Operation>OtherAction</Operation>";
  const std::string otherActor =
      "<wsse:Security xmlns:wsse=\"" + WsseNs + "\" soap:actor=\"urn:other\">";
  const std::string inner = [&] {
    const std::string source = ReplaceOnce(SampleEnvelope(), "<TestData>", "<TestData Id=\"D1\">");
    TkxSoapMessage m;
    LoadText(m, source);
    m.Signatures().Add()->References().AddReference("#D1");
    SupplySigner(m, Signer);
    m.SignMessage();
    return PartText(m);
  }();
  Check({
      {"signed header moved into Security, an unsigned one in its place",
       ReplaceOnce(ReplaceOnce(text, SignedOperation, unsignedOperation), "</wsse:Security>",
                   SignedOperation + "</wsse:Security>"),
       Format, true},
      {"signed header moved into a Security header for another actor",
       ReplaceOnce(text, SignedOperation,
                   unsignedOperation + otherActor + SignedOperation + "</wsse:Security>"),
       Format, true},
      {"signed header wrapped inside another header block",
       ReplaceOnce(text, SignedOperation,
                   unsignedOperation + "<Wrapper>" + SignedOperation + "</Wrapper>"),
       0, true},
      {"an element inside the Body", inner, 0, true},
  });
}

TEST_F(SoapReceiverRules, CopiedSignaturesAndReferencesAreRefusedBeforeAnyDigest) {
  const std::string text = SignSample(*Signer);
  const std::string signature = SignatureElement(text);
  auto copies = [&](int Count) {
    std::string many;
    for (int i = 0; i < Count; ++i) many += signature;
    return ReplaceOnce(text, signature, many);
  };
  // The copies' digests would fail too: the refusal comes before them.
  const std::string tampered = ReplaceOnce(copies(2), ">data<", ">other<");
  const std::string twice = SignSample(*Signer, [](TkxSoapMessage& m) {
    m.Signatures().Items(0)->References().AddReference("#MsgBody");
  });
  Check({
      {"six copies of the signature", copies(6), kxsoapmsg::TooManySignaturesCode, true},
      {"two copies of the signature", copies(2), kxsoapmsg::DuplicateSignatureValueCode, true},
      {"two copies over a changed Body", tampered, kxsoapmsg::DuplicateSignatureValueCode, false},
      {"one Id referenced twice by one signature", twice, kxsoapmsg::DuplicateReferenceCode, true},
  });

  // MaxSignatures is a setting: two different signatures pass a limit of two and fail one of one.
  TkxSoapMessage sender;
  LoadText(sender, SampleEnvelope());
  for (const char* id : {"MsgBody", "MsgOperation"}) {
    TkxSoapSignatureInfo& info = *sender.Signatures().Add();
    info.SetID(std::string("SIG-") + id);
    info.References().AddReference(std::string("#") + id);
  }
  SupplySigner(sender, Signer);
  sender.SignMessage();
  TkxSoapMessage receiver;
  receiver.SetMaxSignatures(1);
  LoadText(receiver, PartText(sender));
  ExpectSoapError([&] { receiver.VerifyMessage(); }, kxsoapmsg::TooManySignaturesCode);
  receiver.SetMaxSignatures(2);
  EXPECT_NO_THROW(receiver.VerifyMessage());
  EXPECT_EQ(receiver.Signatures().Count(), 2);
}

// Messages signed at a fixed time and received later: the clock seam stands for the receiver's
// clock, so nothing here expires by itself.
class SoapReceiverTimes : public SoapReceiverRules {
 protected:
  static constexpr double T0 = 1798761600.0;  // 2027-01-01 00:00:00 UTC

  void TearDown() override { SetClockOverride(nullptr); }
  static void At(double Unix) {
    SetClockOverride([Unix] { return Unix; });
  }

  // Signed at T0 with a timestamp of Lifetime seconds (signed when Sign) and a username token.
  std::string Signed(int Lifetime, bool SignTimestamp, bool WithToken = false) {
    At(T0);
    return SignSample(*Signer, [&](TkxSoapMessage& m) {
      m.Timestamp().SetMode(tmAutoCreate);
      m.Timestamp().SetAutoCreateTTL(Lifetime);
      m.Timestamp().SetID("TS-1");
      if (SignTimestamp) m.Signatures().Items(0)->References().AddReference("#TS-1");
      if (WithToken) {
        m.UsernameToken().SetMode(tmAutoCreate);
        m.UsernameToken().SetUserName("alice");
        m.UsernameToken().SetPassword("secret");
      }
    });
  }

  // The code VerifyMessage raises at Unix (0: accepted) with the settings of Setup.
  int32_t VerdictAt(double Unix, const std::string& Text,
                    const std::function<void(TkxSoapMessage&)>& Setup = {}) {
    At(Unix);
    TkxSoapMessage receiver;
    if (Setup) Setup(receiver);
    LoadText(receiver, Text);
    try {
      receiver.VerifyMessage();
    } catch (const EkxSoapMessageError& e) {
      return e.ErrorCode();
    }
    return 0;
  }
};

constexpr int32_t Stale = kxsoapmsg::InvalidTimestampCode;

TEST_F(SoapReceiverTimes, OneTimestampThatIsTheSignedOne) {
  const std::string text = Signed(300, true);
  // An expired message made fresh again: an unsigned timestamp of today placed before the signed
  // one (the first one used to be the one read).
  const std::string fresh =
      "<wsu:Timestamp wsu:Id=\"TS-0\"><wsu:Created>2027-01-01T01:00:00Z</wsu:Created>"
      "<wsu:Expires>2027-01-01T02:00:00Z</wsu:Expires></wsu:Timestamp>";
  const std::string replayed = ReplaceOnce(text, "<wsu:Timestamp", fresh + "<wsu:Timestamp");
  EXPECT_EQ(VerdictAt(T0 + 10, text), 0);
  EXPECT_EQ(VerdictAt(T0 + 3600, text), Stale);
  EXPECT_EQ(VerdictAt(T0 + 3600, replayed), Format);
  EXPECT_EQ(VerdictAt(T0 + 10, replayed), Format);
  EXPECT_TRUE(Xmlsec1Accepts(text));
  EXPECT_TRUE(Xmlsec1Accepts(replayed));  // xmlsec1 checks signatures, not times

  // TimestampRequired and TimestampMustBeSigned.
  const std::string none = SignSample(*Signer);
  const std::string unsignedStamp = Signed(300, false);
  auto required = [](TkxSoapMessage& m) { m.SetTimestampRequired(true); };
  auto mustBeSigned = [](TkxSoapMessage& m) { m.SetTimestampMustBeSigned(true); };
  EXPECT_EQ(VerdictAt(T0, none, required), kxsoapmsg::TimestampRequiredCode);
  EXPECT_EQ(VerdictAt(T0, text, required), 0);
  EXPECT_EQ(VerdictAt(T0, unsignedStamp, mustBeSigned), kxsoapmsg::TimestampNotSignedCode);
  EXPECT_EQ(VerdictAt(T0, text, mustBeSigned), 0);
  EXPECT_EQ(VerdictAt(T0, none, mustBeSigned), 0);  // signed when present
}

TEST_F(SoapReceiverTimes, FreshnessSettingsAndProfiles) {
  const std::string text = Signed(3600, true);  // valid for an hour
  auto strict = [](TkxSoapMessage& m) { m.ApplyReceiverProfile(rpStrict); };
  auto lenient = [](TkxSoapMessage& m) {
    m.ApplyReceiverProfile(rpStrict);
    m.ApplyReceiverProfile(rpDefault);
  };
  struct Row {
    const char* Name;
    double At;
    std::function<void(TkxSoapMessage&)> Setup;
    int32_t Code;
  };
  const Row rows[] = {
      {"default: within Created..Expires", T0 + 1000, nullptr, 0},
      {"default: Created one second ahead", T0 - 1, nullptr, Stale},
      {"default: after Expires", T0 + 3601, nullptr, Stale},
      {"strict: 300 s old", T0 + 300, strict, 0},
      {"strict: 301 s old", T0 + 301, strict, Stale},
      {"strict: Created 60 s ahead", T0 - 60, strict, 0},
      {"strict: Created 61 s ahead", T0 - 61, strict, Stale},
      {"strict, then default again", T0 + 1000, lenient, 0},
      {"TTL of 10 s", T0 + 11, [](TkxSoapMessage& m) { m.SetTimestampTTL(10); }, Stale},
      {"future allowance of 5 s", T0 - 5, [](TkxSoapMessage& m) { m.SetFutureTimeToLive(5); }, 0},
      {"VerifyTimestamp off", T0 + 7200, [](TkxSoapMessage& m) { m.SetVerifyTimestamp(false); }, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(VerdictAt(r.At, text, r.Setup), r.Code) << r.Name;

  // The strict profile asks for a signed timestamp, and a TTL refuses one without Created.
  EXPECT_EQ(VerdictAt(T0, Signed(3600, false), strict), kxsoapmsg::TimestampNotSignedCode);
  const std::string noCreated = [&] {
    std::string t = Signed(3600, false);
    const size_t from = t.find("<wsu:Created>"), to = t.find("</wsu:Created>") + 14;
    return t.erase(from, to - from);
  }();
  EXPECT_EQ(VerdictAt(T0 + 10, noCreated), 0);
  EXPECT_EQ(VerdictAt(T0 + 10, noCreated, [](TkxSoapMessage& m) { m.SetTimestampTTL(300); }),
            Stale);
}

TEST_F(SoapReceiverTimes, UsernameTokenAgeAndReplay) {
  const std::string text = Signed(3600, true, true);
  const int32_t expired = kxsoapmsg::UsernameTokenExpiredCode;
  EXPECT_EQ(VerdictAt(T0 + 300, text), 0);
  EXPECT_EQ(VerdictAt(T0 + 301, text), expired);
  EXPECT_EQ(VerdictAt(T0 - 60, text, [](TkxSoapMessage& m) { m.SetVerifyTimestamp(false); }), 0);
  EXPECT_EQ(VerdictAt(T0 - 61, text, [](TkxSoapMessage& m) { m.SetVerifyTimestamp(false); }),
            expired);
  EXPECT_EQ(VerdictAt(T0 + 1000, text, [](TkxSoapMessage& m) { m.SetUsernameTokenTTL(0); }), 0);

  // The same token twice: the cache that outlives one message refuses the second.
  TkxSoapReplayCache cache;
  auto withCache = [&cache](TkxSoapMessage& m) { m.SetReplayCache(&cache); };
  EXPECT_EQ(VerdictAt(T0 + 5, ReplaceOnce(text, ">data<", ">forged<"), withCache),
            kxsoapmsg::DigestsDifferCode);
  EXPECT_EQ(cache.Count(), 0u);  // a refused message leaves the genuine token usable
  EXPECT_EQ(VerdictAt(T0 + 5, text, withCache), 0);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(VerdictAt(T0 + 6, text, withCache), kxsoapmsg::UsernameTokenReplayedCode);
  EXPECT_EQ(VerdictAt(T0 + 6, text), 0);  // without a cache nothing is remembered
  EXPECT_EQ(VerdictAt(T0 + 6, Signed(3600, true, true), withCache), 0);  // a new nonce
}

TEST_F(SoapReceiverRules, AnRsaMethodNeedsAnRsaKey) {
  // The provider would sign with an EC key whatever the method says: an RSA method's URI over
  // an ECDSA value is refused on both sides.
  TkxCertificateStore ec;
  ec.ImportFromFile(kxtest::Fixture("ec", "p256.p12"), "kx-ec");
  TkxCertificate& ecSigner = KeyCertificate(ec);
  ExpectSoapError([&] { SignSample(ecSigner); }, kxsoapmsg::SignatureMethodNotSupportedCode);

  TkxSoapMessage receiver;
  LoadText(receiver, SignSample(*Signer));
  SupplySigner(receiver, &ecSigner);
  ExpectSoapError([&] { receiver.VerifyMessage(); }, kxsoapmsg::SignatureMethodNotSupportedCode);
}

TEST(SoapReplayCache, WindowsEndAndTheSizeIsBounded) {
  TkxSoapReplayCache cache(2);
  EXPECT_TRUE(cache.Remember("a", 100, 0));
  EXPECT_FALSE(cache.Remember("a", 100, 50));
  EXPECT_TRUE(cache.Contains("a", 100));
  EXPECT_FALSE(cache.Contains("a", 101));  // its window has ended
  EXPECT_TRUE(cache.Remember("a", 300, 101));
  EXPECT_TRUE(cache.Remember("b", 200, 101));
  EXPECT_TRUE(cache.Remember("c", 400, 102));  // full: "b", ending first, makes room
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_TRUE(cache.Contains("a", 102));
  EXPECT_FALSE(cache.Contains("b", 102));
  EXPECT_TRUE(cache.Contains("c", 102));
}

}  // namespace
}  // namespace kx
