// The receiver's rules against rearranged messages: a correctly signed message, altered around
// its signed parts and never signed again, is refused by VerifyMessage (SOAP structure, the
// Security header for this receiver, signed positions, bounded work), and the unaltered message
// and the harmless variants are accepted. Each row also records what xmlsec1 says about the same
// file, so a change of the peer or of our generator shows.
#include "kxSoapTestSupport.h"

#include <kxtest/kxPeers.h>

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
    const std::vector<std::string> ids = {std::string(kxns::Soap11Envelope) + ":Body", "Operation", "TestData"};
    return kxtest::Xmlsec1Verify(file, {.IdNodes = ids, .PubKeyCertPem = Fixture("signer.pem")}).ExitCode == 0;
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
      {"unsigned Body before the signed one", ReplaceOnce(text, BodyStart, forged + BodyStart), Format, true},
      {"unsigned Body before the Header", ReplaceOnce(text, "<soap:Header", forged + "<soap:Header"), Format, true},
      {"signed Body wrapped in a header element", WrapBody(text, "Wrapper"), Format, true},
      {"Header after the Body", MoveHeaderAfterBody(text), Format, true},
      {"other element of the envelope namespace",
       ReplaceOnce(text, BodyStart, "<soap:Fault/>" + BodyStart), Format, true},
      {"qualified element after the Body (SOAP 1.1 allows it)",
       ReplaceOnce(text, "</soap:Envelope>", "<x:Trailer xmlns:x=\"urn:x\"/></soap:Envelope>"), 0, true},
      {"unqualified element after the Body", ReplaceOnce(text, "</soap:Envelope>", "<Trailer/></soap:Envelope>"),
       Format, true},
      {"Envelope element inside the Body", ReplaceOnce(text, "<TestData>", "<soap:Envelope/><TestData>"), Format,
       false},
  });
}

TEST_F(SoapReceiverRules, TheSecurityHeaderIsTheOneForThisReceiver) {
  const std::string text = SignSample(*Signer);
  const std::string security = SecurityElement(text);
  const std::string otherActor = "<wsse:Security xmlns:wsse=\"" + WsseNs + "\" soap:actor=\"urn:other\">";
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
  const std::string otherActor = "<wsse:Security xmlns:wsse=\"" + WsseNs + "\" soap:actor=\"urn:other\">";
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
       ReplaceOnce(text, SignedOperation, unsignedOperation + otherActor + SignedOperation + "</wsse:Security>"),
       Format, true},
      {"signed header wrapped inside another header block",
       ReplaceOnce(text, SignedOperation, unsignedOperation + "<Wrapper>" + SignedOperation + "</Wrapper>"), 0, true},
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

}  // namespace
}  // namespace kx
