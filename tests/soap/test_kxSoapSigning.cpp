// Signing a SOAP message end to end with a PKCS #12 signer made by openssl: the Security
// header layout with token, timestamp, username token and addressing, every signature checked
// here and by xmlsec1, mustUnderstand in whatever prefix the envelope uses, received
// multipart/related messages of either SOAP version, the header and Body Id rules, the error
// cases (the message text stays as it was), carriage-return references and signing twice.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxStreams.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

using namespace xmlsectest;

constexpr const char* Soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* Soap12 = "http://www.w3.org/2003/05/soap-envelope";

// Id attributes that xmlsec1 is told about: the sample's plain Id, and wsu:Id on Body and
// Timestamp.
const std::vector<std::string> XmlsecIds = {"Operation", std::string(Soap11) + ":Body",
                                            std::string(Soap12) + ":Body",
                                            std::string(kxns::WsseUtility) + ":Timestamp"};

std::vector<std::string> ChildNames(const IXMLDOMNode& Node) {
  std::vector<std::string> names;
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling())
    if (child.nodeType() == NODE_ELEMENT) names.push_back(child.nodeName());
  return names;
}

IXMLDOMNode Child(const IXMLDOMNode& Node, const char* LocalName) {
  return FindChildElement(Node, LocalName);
}

int64_t ToMs(TDateTime Value) { return std::llround(Value * MSecsPerDay); }

class SoapSigning : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
    UseSigner();
  }

  void UseSigner() {
    Message.OnGetSigningCertificate = [this](TkxSoapMessage&, TkxXmlKeyInfo*,
                                             TkxCertificate*& ACertificate, TkxCertificateList&,
                                             bool&) { ACertificate = Signer; };
  }

  void Load(const std::string& Text) {
    TStringList lines;
    lines.SetText(Text);
    Message.LoadEnvelope(lines, "urn:test");
  }

  TkxSoapSignatureInfo& AddSignature(const std::vector<std::string>& Uris,
                                     const std::string& Id = "") {
    TkxSoapSignatureInfo& info = *Message.Signatures().Add();
    info.SetID(Id);
    for (const std::string& uri : Uris) info.References().Add()->SetURI(uri);
    return info;
  }

  std::string Text() { return static_cast<TkxXmlItem&>(*Message.Items().Items(0)).XmlText(); }
  IXMLDOMDocument Signed() { return LoadDocument(Text(), Message.SecurityConfig()); }

  // Every signature of the Security header: references and value, with the token's certificate.
  void VerifyHere() {
    IXMLDOMDocument doc = Signed();
    IXMLDOMNode security = Child(Child(doc.documentElement(), "Header"), "Security");
    int signatures = 0;
    for (IXMLDOMNode node = security.firstChild(); node; node = node.nextSibling()) {
      if (node.baseName() != "Signature") continue;
      ++signatures;
      TkxXmlSignReferenceList refs;
      TkxXmlSignatureRSA signature(refs, Message.SecurityConfig());
      ASSERT_TRUE(signature.ReadFrom(security, node));
      for (int i = 0; i < refs.Count(); ++i) signature.VerifyReferenceDigest(*refs.Items(i), doc);
      ASSERT_NE(signature.KeyInfo(), nullptr);
      std::unique_ptr<TkxCertificate> certificate = signature.KeyInfo()->GetCertificate(nullptr);
      ASSERT_NE(certificate, nullptr);
      EXPECT_EQ(certificate->Thumbprint(), Signer->Thumbprint());
      signature.Verify(certificate.get(), signature.SignedInfoElement());
    }
    EXPECT_GT(signatures, 0);
  }

  void VerifyWithXmlsec1() {
    const std::string dir = ScratchDir("soap-signing");
    WriteFile(dir + "/signed.xml", Text());
    const TCommandResult r = kxtest::Xmlsec1Verify(
        dir + "/signed.xml", {.IdNodes = XmlsecIds, .PubKeyCertPem = Fixture("signer.pem")});
    EXPECT_EQ(r.ExitCode, 0) << r.Output << "\n" << Text();
  }

  std::unique_ptr<TkxCertificateStore> Store;
  TkxCertificate* Signer = nullptr;
  TkxSoapMessage Message;
};

TEST_F(SoapSigning, SampleEnvelopeWithEveryHeaderItem) {
  // mustUnderstand takes the prefix the envelope declares (the sample's "soap"), not the
  // configured "soapenv".
  Load(SampleEnvelope());
  Message.SetMustUnderstandSecurity(true);
  Message.Timestamp().SetMode(tmAutoCreate);
  Message.Timestamp().SetID("TS-1");
  Message.UsernameToken().SetUserName("alice");
  Message.UsernameToken().SetPassword("secret");
  Message.UsernameToken().SetPasswordType(kxwsse::PasswordDigest);
  Message.UsernameToken().SetMode(tmAutoCreate);
  TkxSoapAddressItem* to = Message.Addressing().Add();
  to->SetName("To");
  to->SetValue("http://example.org/service");
  to->SetMustUnderstand(true);
  Message.Addressing().Add()->SetName("Action");  // no value: an empty element
  AddSignature({"#MsgBody", "#MsgOperation", "#TS-1"});
  Message.SignMessage();

  IXMLDOMDocument doc = Signed();
  IXMLDOMNode header = Child(doc.documentElement(), "Header");
  EXPECT_EQ(ChildNames(header),
            (std::vector<std::string>{"Operation", "wsse:Security", "wsa:To", "wsa:Action"}));
  EXPECT_EQ(GetAttributeValue(header, "xmlns:wsu"), kxns::WsseUtility);
  EXPECT_EQ(GetAttributeValue(header, "xmlns:wsa"), kxns::Addressing);
  IXMLDOMNode security = Child(header, "Security");
  EXPECT_EQ(GetAttributeValue(security, "xmlns:wsse"), kxns::WsseExtension);
  EXPECT_EQ(GetAttributeValue(security, "soap:mustUnderstand"), "1");
  EXPECT_EQ(ChildNames(security),
            (std::vector<std::string>{"wsse:BinarySecurityToken", "wsu:Timestamp",
                                      "wsse:UsernameToken", "ds:Signature"}));
  // The generated token id stays in the description.
  const std::string tokenId =
      Message.Signatures().Items(0)->KeyParameters().BinarySecurityTokenID();
  EXPECT_EQ(tokenId.size(), 37u);
  EXPECT_EQ(GetAttributeValue(Child(security, "BinarySecurityToken"), "wsu:Id"), tokenId);
  EXPECT_EQ(GetAttributeValue(Child(header, "To"), "soap:mustUnderstand"), "1");
  VerifyHere();
  VerifyWithXmlsec1();

  // A receiver reads the header items back.
  TkxSoapMessage received;
  received.Timestamp().ReadFrom(security);
  EXPECT_EQ(received.Timestamp().ID(), "TS-1");
  EXPECT_EQ(ToMs(ParseSoapDateTime(received.Timestamp().Expires())) -
                ToMs(ParseSoapDateTime(received.Timestamp().Created())),
            300000);
  EXPECT_NO_THROW(received.Timestamp().Verify());
  received.UsernameToken().ReadFrom(security);
  EXPECT_EQ(received.UsernameToken().Password(),
            TkxSoapUsernameToken::ComputePasswordDigest(
                Message.UsernameToken().Nonce(), Message.UsernameToken().Created(), "secret"));
  received.Addressing().ReadFrom(header);
  ASSERT_EQ(received.Addressing().Count(), 2);
  EXPECT_TRUE(received.Addressing().Items(0)->MustUnderstand());
  EXPECT_EQ(received.Addressing().Items(0)->Value(), "http://example.org/service");
  EXPECT_FALSE(received.Addressing().Items(1)->MustUnderstand());
  EXPECT_TRUE(received.ReadMustUnderstand(security));
}

TEST_F(SoapSigning, HeaderAndSecurityElements) {
  const std::string body =
      std::string("<s:Body xmlns:wsu=\"") + kxns::WsseUtility + "\" wsu:Id=\"B\"><x/></s:Body>";
  struct Row {
    const char* Name;
    std::string Envelope;
    bool MustUnderstand;
    std::vector<std::string> EnvelopeChildren;
    std::vector<std::string> HeaderChildren;
    const char* MustUnderstandAttribute;  // on Security; "" for none
  };
  const Row rows[] = {
      {"no Header: one is made first, with the Envelope's prefix",
       std::string("<s:Envelope xmlns:s=\"") + Soap11 + "\">" + body + "</s:Envelope>",
       false,
       {"s:Header", "s:Body"},
       {"wsse:Security"},
       ""},
      {"SOAP 1.2 mustUnderstand",
       std::string("<env:Envelope xmlns:env=\"") + Soap12 + "\"><env:Header/>" +
           ReplaceAll(body, "s:Body", "env:Body") + "</env:Envelope>",
       true,
       {"env:Header", "env:Body"},
       {"wsse:Security"},
       "env:mustUnderstand"},
      {"an existing Security of any prefix is used unchanged",
       std::string("<s:Envelope xmlns:s=\"") + Soap11 +
           "\"><s:Header><h/><sec:Security xmlns:sec=\"" + kxns::WsseExtension + "\"/></s:Header>" +
           body + "</s:Envelope>",
       true,
       {"s:Header", "s:Body"},
       {"h", "sec:Security"},
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Message.Clear();
    Load(r.Envelope);
    Message.SetMustUnderstandSecurity(r.MustUnderstand);
    AddSignature({"#B"});
    Message.SignMessage();
    IXMLDOMDocument doc = Signed();
    EXPECT_EQ(ChildNames(doc.documentElement()), r.EnvelopeChildren);
    IXMLDOMNode header = Child(doc.documentElement(), "Header");
    EXPECT_EQ(ChildNames(header), r.HeaderChildren);
    IXMLDOMElement security(Child(header, "Security"));
    EXPECT_EQ(ChildNames(security).back(), "ds:Signature");
    const long attributes = security.attributes().length();
    if (*r.MustUnderstandAttribute) {
      EXPECT_EQ(security.getAttribute(r.MustUnderstandAttribute), "1");
      EXPECT_EQ(attributes, 2);  // the declaration and mustUnderstand
    } else {
      EXPECT_EQ(attributes, 1);  // the declaration only
    }
    VerifyHere();
    VerifyWithXmlsec1();
  }
}

TEST_F(SoapSigning, MustUnderstandInTheEnvelopesOwnPrefix) {
  auto body = [](const std::string& Name) {
    return "<" + Name + " Id=\"MsgBody\"><x>data</x></" + Name + ">";
  };
  struct Row {
    const char* Name;
    std::string Envelope;
    const char* Attribute;    // mustUnderstand on Security and the addressing element
    const char* Declaration;  // declared on them for it, "" for none
  };
  const Row rows[] = {
      {"soap: SOAP 1.1 (the sample)", SampleEnvelope(), "soap:mustUnderstand", ""},
      {"S: SOAP 1.2",
       std::string("<S:Envelope xmlns:S=\"") + Soap12 + "\"><S:Header/>" + body("S:Body") +
           "</S:Envelope>",
       "S:mustUnderstand", ""},
      {"default namespace, SOAP 1.1, no Header",
       std::string("<Envelope xmlns=\"") + Soap11 + "\">" + body("Body") + "</Envelope>",
       "soapenv:mustUnderstand", "xmlns:soapenv"},
      {"default namespace, SOAP 1.2",
       std::string("<Envelope xmlns=\"") + Soap12 + "\"><Header/>" + body("Body") + "</Envelope>",
       "env:mustUnderstand", "xmlns:env"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Message.Clear();
    Load(r.Envelope);
    Message.SetMustUnderstandSecurity(true);
    TkxSoapAddressItem* to = Message.Addressing().Add();
    to->SetName("To");
    to->SetValue("urn:receiver");
    to->SetMustUnderstand(true);
    AddSignature({"#MsgBody"});
    Message.SignMessage();

    IXMLDOMDocument doc = Signed();  // parses again: every prefix is bound
    IXMLDOMNode header = Child(doc.documentElement(), "Header");
    for (IXMLDOMNode element : {Child(header, "Security"), Child(header, "To")}) {
      SCOPED_TRACE(element.nodeName());
      EXPECT_EQ(GetAttributeValue(element, r.Attribute), "1");
      if (*r.Declaration) {
        EXPECT_EQ(GetAttributeValue(element, r.Declaration), doc.documentElement().namespaceURI());
      }
      EXPECT_TRUE(Message.ReadMustUnderstand(element));
    }
    VerifyHere();
    VerifyWithXmlsec1();

    // A receiver with the default configuration reads the flags back.
    TkxSoapMessage receiver;
    TStringList lines;
    lines.SetText(Text());
    receiver.LoadEnvelope(lines, std::string());
    receiver.VerifyMessage();
    ASSERT_EQ(receiver.Addressing().Count(), 1);
    EXPECT_TRUE(receiver.Addressing().Items(0)->MustUnderstand());
    EXPECT_TRUE(receiver.ReadMustUnderstand(Child(header, "Security")));
  }
}

// Composes the message as a transport sends it (header lines and body) and parses it into To.
void Transfer(TkxSoapMessage& From, TkxSoapMessage& To) {
  TStringList headerLines;
  std::unique_ptr<TkxMultiStream> body = From.ComposeRequest(headerLines);
  To.ParseRequest(headerLines, *body);
}

TEST_F(SoapSigning, ReceivedMultipartMessageSignsInItsOwnVersion) {
  struct Row {
    const char* Name;
    const char* Namespace;
    const char* RootType;  // the content type the sender gives the envelope part
    TkxSoapVersion Version;
  };
  constexpr Row rows[] = {
      {"SOAP 1.2", Soap12, "application/soap+xml", svSoap1_2},
      {"SOAP 1.2 in a part labelled text/xml", Soap12, "text/xml", svSoap1_2},
      {"SOAP 1.1", Soap11, "text/xml", svSoap1_1},
  };
  const std::string picture("PNG\0\x01\xff data", 11);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TkxSoapMessage sender;
    TStringList lines;
    lines.SetText(std::string("<S:Envelope xmlns:S=\"") + r.Namespace +
                  "\"><S:Body Id=\"MsgBody\"><x>data</x></S:Body></S:Envelope>");
    sender.LoadEnvelope(lines, "urn:act");
    auto& root = static_cast<TkxXmlItem&>(*sender.Items().Items(0));
    root.SetContentID("<envelope@kx>");
    root.SetContentType(r.RootType);
    TkxAttachmentItem* attachment = sender.AddAttachmentPart();
    attachment->SetContentID("<picture@kx>");
    attachment->SetContentType("image/png");
    auto supply = [&](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                      std::unique_ptr<TStream>& AData) {
      AData = std::make_unique<TStringStream>(picture);
    };
    sender.OnLoadAttachment = supply;

    // The receiver signs what arrived, with mustUnderstand, and sends it on.
    Transfer(sender, Message);
    ASSERT_EQ(Message.Items().Count(), 2);
    EXPECT_EQ(Message.SoapVersion(), r.Version);
    EXPECT_EQ(Text(), root.XmlText());
    Message.SetMustUnderstandSecurity(true);
    AddSignature({"#MsgBody"});
    Message.SignMessage();
    VerifyHere();
    VerifyWithXmlsec1();

    TkxSoapMessage checker;
    std::string received;
    checker.OnSaveAttachment = [](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                                  std::unique_ptr<TStream>& AData) {
      AData = std::make_unique<TMemoryStream>();
    };
    checker.OnAttachmentSaved = [&](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                                    TStream& AData) {
      received = static_cast<TMemoryStream&>(AData).ToString();
    };
    Message.OnLoadAttachment = supply;
    Transfer(Message, checker);
    EXPECT_EQ(checker.SoapVersion(), r.Version);
    EXPECT_EQ(received, picture);
    checker.VerifyMessage();
    EXPECT_EQ(checker.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());
    const std::string checked = static_cast<TkxXmlItem&>(*checker.Items().Items(0)).XmlText();
    EXPECT_EQ(checked, Text());
    IXMLDOMDocument doc = LoadDocument(checked, checker.SecurityConfig());
    EXPECT_TRUE(
        checker.ReadMustUnderstand(Child(Child(doc.documentElement(), "Header"), "Security")));
  }
}

TEST_F(SoapSigning, BodyIdIsAddedButNeverReplaced) {
  Load(std::string("<s:Envelope xmlns:s=\"") + Soap11 + "\"><s:Body><x/></s:Body></s:Envelope>");
  Message.SetBodyID("Body-1");
  AddSignature({"#Body-1"});
  Message.SignMessage();
  IXMLDOMNode body = Child(Signed().documentElement(), "Body");
  EXPECT_EQ(GetAttributeValue(body, "xmlns:wsu"), kxns::WsseUtility);
  EXPECT_EQ(GetAttributeValue(body, "wsu:Id"), "Body-1");
  VerifyWithXmlsec1();

  Message.Clear();
  Load(std::string("<s:Envelope xmlns:s=\"") + Soap11 + "\"><s:Body xmlns:wsu=\"" +
       kxns::WsseUtility + "\" wsu:Id=\"Existing\"><x/></s:Body></s:Envelope>");
  Message.SetBodyID("Body-1");
  AddSignature({"#Existing"});
  Message.SignMessage();
  EXPECT_EQ(GetAttributeValue(Child(Signed().documentElement(), "Body"), "wsu:Id"), "Existing");
  VerifyHere();
}

TEST_F(SoapSigning, AddressingHeaderWithAnIdIsSignedAndVerified) {
  // An addressing item with an ID carries it as wsu:Id (bound by the Header's declaration), so
  // that a reference finds it; one without an ID is written as before, with no Id at all.
  Load(SampleEnvelope());
  TkxSoapAddressItem* to = Message.Addressing().Add();
  to->SetName("To");
  to->SetID("WSA-1");
  to->SetValue("http://example.org/service");
  to->SetMustUnderstand(true);
  Message.Addressing().Add()->SetName("Action");
  AddSignature({"#MsgBody", "#WSA-1"});
  Message.SignMessage();

  IXMLDOMDocument doc = Signed();
  IXMLDOMNode header = Child(doc.documentElement(), "Header");
  EXPECT_EQ(GetUtilityIdValue(Child(header, "To"), Message.SecurityConfig()), "WSA-1");
  EXPECT_EQ(IXMLDOMElement(Child(header, "Action")).attributes().length(), 0);
  VerifyHere();
  const std::string dir = ScratchDir("soap-signing-addressing");
  WriteFile(dir + "/signed.xml", Text());
  std::vector<std::string> ids = XmlsecIds;
  ids.push_back(std::string(kxns::Addressing) + ":To");
  TCommandResult r = kxtest::Xmlsec1Verify(
      dir + "/signed.xml", {.IdNodes = ids, .PubKeyCertPem = Fixture("signer.pem")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;

  // The receiver takes a signed header block and reports where it stands.
  TkxSoapMessage receiver;
  receiver.OnGetSigningCertificate = [this](TkxSoapMessage&, TkxXmlKeyInfo*,
                                            TkxCertificate*& ACertificate, TkxCertificateList&,
                                            bool&) { ACertificate = Signer; };
  TStringList lines;
  lines.SetText(Text());
  receiver.LoadEnvelope(lines, "urn:test");
  receiver.VerifyMessage();
  ASSERT_EQ(receiver.SignedPaths().size(), 1u);
  EXPECT_EQ(receiver.SignedPaths()[0],
            (std::vector<std::string>{"/Envelope/Body", "/Envelope/Header/To"}));
  receiver.Addressing().ReadFrom(Child(doc.documentElement(), "Header"));
  EXPECT_EQ(receiver.Addressing().Items(0)->ID(), "WSA-1");
  EXPECT_EQ(receiver.Addressing().Items(1)->ID(), "");
}

TEST_F(SoapSigning, TwoSignaturesAndSigningAgain) {
  Load(SampleEnvelope());
  Message.Timestamp().SetMode(tmAutoCreate);
  AddSignature({"#MsgBody"}, "sig-1").KeyParameters().SetBinarySecurityTokenID("X509-FIRST");
  AddSignature({"#MsgOperation"}, "sig-2").KeyParameters().SetBinarySecurityTokenID("X509-SECOND");
  Message.SignMessage();
  IXMLDOMNode security = Child(Child(Signed().documentElement(), "Header"), "Security");
  EXPECT_EQ(ChildNames(security),
            (std::vector<std::string>{"wsse:BinarySecurityToken", "wsse:BinarySecurityToken",
                                      "wsu:Timestamp", "ds:Signature", "ds:Signature"}));
  EXPECT_EQ(GetAttributeValue(security.firstChild(), "wsu:Id"), "X509-SECOND");
  EXPECT_EQ(GetAttributeValue(Child(security, "Signature"), "Id"), "sig-1");
  VerifyHere();
  VerifyWithXmlsec1();

  // Signing the signed text again reuses the Security header and writes no second timestamp.
  Message.Signatures().Delete(1);
  Message.SignMessage();
  security = Child(Child(Signed().documentElement(), "Header"), "Security");
  EXPECT_EQ(ChildNames(security).size(), 7u);
  int timestamps = 0;
  for (const std::string& name : ChildNames(security)) timestamps += name == "wsu:Timestamp";
  EXPECT_EQ(timestamps, 1);
}

TEST_F(SoapSigning, CarriageReturnReferencesSurvive) {
  Load(std::string("<s:Envelope xmlns:s=\"") + Soap11 +
       "\"><s:Body Id=\"B\"><x>a&#13;b&#xd;c</x></s:Body></s:Envelope>");
  AddSignature({"#B"});
  Message.SignMessage();
  EXPECT_NE(Text().find("<x>a&#xD;b&#xD;c</x>"), std::string::npos) << Text();
  EXPECT_EQ(Text().find(CrMarker), std::string::npos);
  VerifyHere();
  const std::string dir = ScratchDir("soap-signing-cr");
  WriteFile(dir + "/signed.xml", Text());
  const TCommandResult r = kxtest::Xmlsec1Verify(
      dir + "/signed.xml",
      {.IdNodes = {std::string(Soap11) + ":Body"}, .PubKeyCertPem = Fixture("signer.pem")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
}

TEST_F(SoapSigning, FailuresLeaveTheTextAsItWas) {
  const std::string sample = SampleEnvelope();
  struct Row {
    const char* Name;
    std::function<void()> Arrange;
    int32_t Code;
    const char* Expected;
  };
  const Row rows[] = {
      {"no signature descriptions", [&] { Load(sample); }, -20,
       "The SOAP Signatures are not defined for the SOAP request object"},
      {"no parts", [&] { AddSignature({"#MsgBody"}); }, -13,
       "The xml data is not specified in the SOAP request object"},
      {"first part an attachment",
       [&] {
         Message.AddAttachmentPart();
         Message.AddXmlPart(sample);
         AddSignature({"#MsgBody"});
       },
       -13, "The xml data is not specified in the SOAP request object"},
      {"empty XML text",
       [&] {
         Message.AddXmlPart("");
         AddSignature({"#MsgBody"});
       },
       -13, "The xml data is not specified in the SOAP request object"},
      {"version changed after loading",
       [&] {
         Load(sample);
         Message.SetSoapVersion(svSoap1_2);
         AddSignature({"#MsgBody"});
       },
       -51, "The SOAP version is invalid"},
      {"not an Envelope and no Header",
       [&] {
         Load("<Order Id=\"B\"/>");
         AddSignature({"#B"});
       },
       -11, "SOAP message format error"},
      {"second description without references",
       [&] {
         Load(sample);
         AddSignature({"#MsgBody"}, "a");
         AddSignature({}, "b");
       },
       -14, "The SOAP References are not defined for the SOAP request object"},
      {"several descriptions, one without ID",
       [&] {
         Load(sample);
         AddSignature({"#MsgBody"}, "a");
         AddSignature({"#MsgOperation"});
       },
       -21, "The SOAP Signature ID is not defined"},
      {"no certificate supplied",
       [&] {
         Load(sample);
         AddSignature({"#MsgBody"});
         Message.OnGetSigningCertificate = nullptr;
       },
       -1, "A certificate is required to complete the operation"},
      {"a reference to nothing",
       [&] {
         Load(sample);
         AddSignature({"#Missing"});
       },
       -10, "Can not find the specified SOAP data"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Message.Clear();
    UseSigner();
    r.Arrange();
    const std::string before = Message.Items().Count() ? Message.RequestSource().Text() : "";
    try {
      Message.SignMessage();
      ADD_FAILURE() << "no error";
    } catch (const EkxSoapMessageError& e) {
      EXPECT_EQ(e.ErrorCode(), r.Code);
      EXPECT_EQ(e.Message(), r.Expected);
    }
    EXPECT_EQ(Message.Items().Count() ? Message.RequestSource().Text() : "", before);
  }
}

TEST_F(SoapSigning, ParseErrorsCarryTheParsersTextAndNumber) {
  struct Row {
    const char* Name;
    const char* Text;
  };
  constexpr Row rows[] = {
      {"not well-formed",
       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body></s:Envelope>"},
      {"document type declaration", "<!DOCTYPE e [<!ENTITY x \"y\">]><e>&x;</e>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Message.Clear();
    Load(r.Text);
    AddSignature({"#B"});
    IXMLDOMDocument reference = IXMLDOMDocument::Create();
    ASSERT_FALSE(reference.loadXML(HideCrReferences(Text())));
    try {
      Message.SignMessage();
      ADD_FAILURE() << "no error";
    } catch (const EkxSoapMessageError& e) {
      EXPECT_EQ(e.ErrorCode(), reference.parseError().errorCode());
      EXPECT_GT(e.ErrorCode(), 0);
      EXPECT_EQ(e.Message(), reference.parseError().reason());
    }
  }
}

}  // namespace
}  // namespace kx
