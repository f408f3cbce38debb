// The receiver's side against independent WS-Security stacks: messages signed by zeep (binary
// security token and X.509 data forms) verify here and are refused when tampered, wrapped or
// given a second element with the signed Id; messages signed here verify with xmlsec1 and zeep;
// messages encrypted here decrypt with xmlsec1 and the recipient's private key, and messages
// encrypted by xmlsec1 decrypt here. The peers are Debian's xmlsec1 and python3-zeep.
#include "kxSoapTestSupport.h"

#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

const std::string Peer =
    "/usr/bin/python3 " + ShellQuote(std::string(KX_TEST_DATA_DIR) + "/../soap/zeep_peer.py");

// A SOAP 1.1 envelope with an empty Header, as zeep's users hand it over.
const char* const Order =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/>"
    "<soap:Body><m:Order xmlns:m=\"urn:example:orders\"><m:Item qty=\"2\">Widget &amp; "
    "bolt</m:Item>"
    "</m:Order></soap:Body></soap:Envelope>";

void RunPeer(const std::string& Args) {
  const TCommandResult r = kxtest::RunShell(Peer + " " + Args, {.MergeError = true});
  ASSERT_EQ(r.ExitCode, 0) << Args << "\n" << r.Output;
}

// An xmlsec1 encryption template for the sample's Body content with Method: it names the
// recipient by subject key identifier and lists the EncryptedData, as a WS-Security
// EncryptedKey does; xmlsec1 makes the session key and fills both cipher values.
std::string XmlsecTemplate(const TkxCertificate& Recipient, const std::string& Method) {
  const std::string ski =
      TkxEncoder::EncodeBytesSingleLine(HexToBytes(Recipient.SubjectKeyIdentifier()), cmBase64);
  return "<xenc:EncryptedData xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\" Id=\"ED-1\""
         " Type=\"http://www.w3.org/2001/04/xmlenc#Content\">"
         "<xenc:EncryptionMethod Algorithm=\"" +
         Method +
         "\"/>"
         "<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><xenc:EncryptedKey "
         "Id=\"EK-1\">"
         "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p\"/>"
         "<ds:KeyInfo><wsse:SecurityTokenReference xmlns:wsse=\"" +
         std::string(kxns::WsseExtension) + "\"><wsse:KeyIdentifier ValueType=\"" +
         kxwss::X509SubjectKeyIdentifier + "\" EncodingType=\"" + kxwss::Base64Binary + "\">" +
         ski +
         "</wsse:KeyIdentifier></wsse:SecurityTokenReference></ds:KeyInfo>"
         "<xenc:CipherData><xenc:CipherValue/></xenc:CipherData>"
         "<xenc:ReferenceList><xenc:DataReference URI=\"#ED-1\"/></xenc:ReferenceList>"
         "</xenc:EncryptedKey></ds:KeyInfo><xenc:CipherData><xenc:CipherValue/></xenc:CipherData>"
         "</xenc:EncryptedData>";
}

class SoapPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("soap-peers");
    SignerStore = LoadStore("signer.p12");
    Signer = &KeyCertificate(*SignerStore);
    RecipientStore = LoadStore("recipient.p12");
    Recipient = &KeyCertificate(*RecipientStore);
  }
  std::string Path(const std::string& Name) const { return Dir + "/" + Name; }

  // Order signed by zeep with the signer's key.
  std::string ZeepSigned(const std::string& Options) {
    WriteFile(Path("order.xml"), Order);
    RunPeer("sign " + ShellQuote(Path("order.xml")) + " " + ShellQuote(Path("zeep.xml")) + " " +
            ShellQuote(Fixture("signer.key")) + " " + ShellQuote(Fixture("signer.pem")) + " " +
            Options);
    return ReadFile(Path("zeep.xml"));
  }

  void Verify(const std::string& Text) {
    LoadText(Receiver, Text);
    Receiver.VerifyMessage();
  }

  std::string Dir;
  std::unique_ptr<TkxCertificateStore> SignerStore, RecipientStore;
  TkxCertificate* Signer = nullptr;
  TkxCertificate* Recipient = nullptr;
  TkxSoapMessage Receiver;
};

TEST_F(SoapPeers, ZeepBinarySignatureVerifiesHere) {
  const std::string text = ZeepSigned("--timestamp 300 --username alice secret");
  Verify(text);
  ASSERT_EQ(Receiver.Signatures().Count(), 1);
  const TkxSoapSignatureInfo& info = *Receiver.Signatures().Items(0);
  // zeep signs the Body and the Timestamp.
  ASSERT_EQ(info.References().Count(), 2);
  IXMLDOMDocument document = ParseMessage(text);
  EXPECT_EQ(info.References().Items(0)->URI(),
            "#" + GetAttributeValueByLocalName(BodyOf(document), "Id"));
  EXPECT_EQ(info.KeyClassName(), "TkxXmlX509CertificateKeyInfo");
  EXPECT_EQ(Receiver.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());
  EXPECT_FALSE(Receiver.Timestamp().Created().empty());
  EXPECT_EQ(Receiver.UsernameToken().UserName(), "alice");
  EXPECT_EQ(Receiver.UsernameToken().PasswordType(), kxwsse::PasswordDigest);
  EXPECT_EQ(Receiver.UsernameToken().Password(),
            TkxSoapUsernameToken::ComputePasswordDigest(
                Receiver.UsernameToken().Nonce(), Receiver.UsernameToken().Created(), "secret"));
}

TEST_F(SoapPeers, ZeepX509DataSignatureVerifiesHere) {
  Verify(ZeepSigned("--x509data"));
  ASSERT_EQ(Receiver.Signatures().Count(), 1);
  EXPECT_EQ(Receiver.Signatures().Items(0)->KeyClassName(), "TkxXmlX509DataKeyInfo");
  EXPECT_EQ(Receiver.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());
}

// zeep (python-xmlsec underneath) signs with the SHA-2 methods; a receiver with the default
// configuration, whose hash list names md2, md5 and sha1 only, verifies them.
TEST_F(SoapPeers, ZeepSha2SignaturesVerifyWithoutConfiguration) {
  struct Row {
    const char* Methods;
    const char* SignatureMethod;
  };
  constexpr Row rows[] = {
      {"RSA_SHA256 SHA256", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
      {"RSA_SHA384 SHA384", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384"},
      {"RSA_SHA512 SHA512", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Methods);
    const std::string text = ZeepSigned(std::string("--methods ") + row.Methods);
    ASSERT_NE(text.find(row.SignatureMethod), std::string::npos);
    Verify(text);
    ASSERT_EQ(Receiver.Signatures().Count(), 1);
    EXPECT_EQ(Receiver.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());
    ExpectSoapError([&] { Verify(ReplaceOnce(text, "Widget &amp; bolt", "Widget &amp; nut")); },
                    kxsoapmsg::DigestsDifferCode);
  }
}

TEST_F(SoapPeers, TamperedZeepMessagesAreRefused) {
  const std::string text = ZeepSigned("--timestamp 300");
  const std::string bodyId = GetAttributeValueByLocalName(BodyOf(ParseMessage(text)), "Id");
  struct Case {
    const char* Name;
    std::string Text;
    int32_t Code;
  };
  const Case cases[] = {
      {"body text changed", ReplaceOnce(text, "Widget &amp; bolt", "Widget &amp; nut"),
       kxsoapmsg::DigestsDifferCode},
      {"body wrapped in a header element", WrapBody(text, "Wrapper"), kxsoapmsg::FormatErrorCode},
      {"body moved into the header", WrapBody(text, ""), kxsoapmsg::FormatErrorCode},
      {"second element with the body's wsu:Id", AddHeaderElementWithId(text, "wsu:Id", bodyId),
       kxsoapmsg::FormatErrorCode},
      {"second element with the body's Id as plain Id", AddHeaderElementWithId(text, "Id", bodyId),
       kxsoapmsg::FormatErrorCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectSoapError([&] { Verify(c.Text); }, c.Code);
    EXPECT_EQ(Receiver.Signatures().Count(), 0);
  }
  // The untouched message still verifies with the same receiver.
  Verify(text);
}

TEST_F(SoapPeers, SignedHereVerifiesWithXmlsec1AndZeep) {
  WriteFile(Path("in.xml"), Order);
  const TCommandResult r = RunToolTo(
      "sign --in " + ShellQuote(Path("in.xml")) + " --p12 " + ShellQuote(Fixture("signer.p12")) +
          " --password-env KX_P12_PASSWORD --body-id B1 --timestamp 300 --ref B1 --ref TS-1",
      Path("signed.xml"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::vector<std::string> ids = {std::string(kxns::Soap11Envelope) + ":Body",
                                        std::string(kxns::WsseUtility) + ":Timestamp"};
  auto xmlsec1 = [&](const std::string& File) {
    return kxtest::Xmlsec1Verify(Path(File),
                                 {.IdNodes = ids, .PubKeyCertPem = Fixture("signer.pem")});
  };
  auto zeep = [&](const std::string& File) {
    return kxtest::RunShell(
        Peer + " verify " + ShellQuote(Path(File)) + " " + ShellQuote(Fixture("signer.pem")),
        {.MergeError = true});
  };
  TCommandResult x = xmlsec1("signed.xml");
  EXPECT_EQ(x.ExitCode, 0) << x.Output;
  TCommandResult z = zeep("signed.xml");
  EXPECT_EQ(z.ExitCode, 0) << z.Output;

  // Both peers see a change of the signed body.
  WriteFile(Path("tampered.xml"),
            ReplaceOnce(ReadFile(Path("signed.xml")), ">Widget &amp; bolt<", ">Widget<"));
  EXPECT_NE(xmlsec1("tampered.xml").ExitCode, 0);
  EXPECT_NE(zeep("tampered.xml").ExitCode, 0);
}

TEST_F(SoapPeers, EncryptedHereDecryptsWithXmlsec1) {
  struct Case {
    const char* Name;
    const char* KeyTransport;
    const char* Method;
    bool Element;
  };
  const Case cases[] = {
      {"AES-256 content, RSA-OAEP", kxalg::RsaOaepMgf1p, kxalg::Aes256Cbc, false},
      {"AES-128 content, RSA 1.5", kxalg::Rsa15, "http://www.w3.org/2001/04/xmlenc#aes128-cbc",
       false},
      {"AES-192 element, RSA-OAEP", kxalg::RsaOaepMgf1p,
       "http://www.w3.org/2001/04/xmlenc#aes192-cbc", true},
      {"AES-128-GCM content, RSA-OAEP", kxalg::RsaOaepMgf1p, kxalg::Aes128Gcm, false},
      {"AES-256-GCM element, RSA-OAEP", kxalg::RsaOaepMgf1p, kxalg::Aes256Gcm, true},
      {"AES-256-GCM content, RSA 1.5", kxalg::Rsa15, kxalg::Aes256Gcm, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TkxSoapMessage sender;
    LoadText(sender, SampleEnvelope());
    sender.EncryptedKey().SetEncryptionMethod(c.KeyTransport);
    TkxXmlEncryptReference* reference =
        sender.EncryptedKey().References().AddReference(c.Element ? "#MsgOperation" : "#MsgBody");
    reference->SetEncryptionMethod(c.Method);
    if (c.Element) reference->SetEncryptionType(kxalg::EncryptionTypeElement);
    SupplyRecipient(sender, Recipient);
    sender.EncryptMessage();
    WriteFile(Path("encrypted.xml"), PartText(sender));
    ASSERT_EQ(PartText(sender).find(c.Element ? "TestAction" : "<TestData>"), std::string::npos);

    // xmlsec1 looks for the transported key inside the EncryptedData; only its place changes.
    RunPeer("key-into-data " + ShellQuote(Path("encrypted.xml")) + " " +
            ShellQuote(Path("for-xmlsec1.xml")));
    const TCommandResult r = kxtest::Xmlsec1Decrypt(
        Path("for-xmlsec1.xml"),
        {.PrivKeyPem = Fixture("recipient.key"), .OutputFile = Path("decrypted.xml")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    IXMLDOMDocument decrypted = ParseMessage(ReadFile(Path("decrypted.xml")));
    EXPECT_EQ(GetChildText(BodyOf(decrypted), "TestData"), "data");
    EXPECT_EQ(GetNodeText(FindChildElement(HeaderOf(decrypted), "Operation")), "TestAction");
  }
}

TEST_F(SoapPeers, EncryptedByXmlsec1DecryptsHere) {
  WriteFile(Path("template.xml"),
            XmlsecTemplate(*Recipient, "http://www.w3.org/2001/04/xmlenc#aes128-cbc"));
  WriteFile(Path("in.xml"), SampleEnvelope());
  TCommandResult r = kxtest::Xmlsec1Encrypt(
      Path("template.xml"), {.IdNodes = {std::string(kxns::Soap11Envelope) + ":Body"},
                             .PubKeyCertPem = Fixture("recipient.pem"),
                             .SessionKey = "aes-128",
                             .XmlData = Path("in.xml"),
                             .NodeId = "MsgBody",
                             .OutputFile = Path("xmlsec1.xml")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  RunPeer("key-into-security " + ShellQuote(Path("xmlsec1.xml")) + " " +
          ShellQuote(Path("encrypted.xml")));
  const std::string encrypted = ReadFile(Path("encrypted.xml"));
  ASSERT_EQ(encrypted.find("<TestData>"), std::string::npos);

  // No handler: the key info finds the recipient in the address book.
  LoadText(Receiver, encrypted);
  Receiver.AddressBookStore().ImportFromFile(Fixture("recipient.p12"), FixturePassword);
  Receiver.DecryptMessage();
  IXMLDOMDocument decrypted = ParseMessage(PartText(Receiver));
  EXPECT_EQ(GetChildText(BodyOf(decrypted), "TestData"), "data");
  EXPECT_FALSE(FindChildElement(SecurityOf(decrypted), "EncryptedKey"));
  EXPECT_EQ(Receiver.EncryptedKey().ID(), "EK-1");
  EXPECT_EQ(Receiver.EncryptedKey().KeyClassName(), "TkxXmlSKIKeyInfo");
  ASSERT_EQ(Receiver.EncryptedKey().References().Count(), 1);
  EXPECT_EQ(Receiver.EncryptedKey().References().Items(0)->EncryptionMethod(),
            "http://www.w3.org/2001/04/xmlenc#aes128-cbc");

  // The same through the tool.
  r = RunToolTo("decrypt --in " + ShellQuote(Path("encrypted.xml")) + " --p12 " +
                    ShellQuote(Fixture("recipient.p12")) + " --password-env KX_P12_PASSWORD",
                Path("decrypted.xml"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(ReadFile(Path("decrypted.xml")).find("<TestData>data</TestData>"), std::string::npos);
}

TEST_F(SoapPeers, GcmEncryptedByXmlsec1DecryptsHere) {
  struct Case {
    const char* Method;
    const char* SessionKey;
  };
  const Case cases[] = {{kxalg::Aes128Gcm, "aes-128"}, {kxalg::Aes256Gcm, "aes-256"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    WriteFile(Path("template.xml"), XmlsecTemplate(*Recipient, c.Method));
    WriteFile(Path("in.xml"), SampleEnvelope());
    const TCommandResult r = kxtest::Xmlsec1Encrypt(
        Path("template.xml"), {.IdNodes = {std::string(kxns::Soap11Envelope) + ":Body"},
                               .PubKeyCertPem = Fixture("recipient.pem"),
                               .SessionKey = c.SessionKey,
                               .XmlData = Path("in.xml"),
                               .NodeId = "MsgBody",
                               .OutputFile = Path("xmlsec1.xml")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    RunPeer("key-into-security " + ShellQuote(Path("xmlsec1.xml")) + " " +
            ShellQuote(Path("encrypted.xml")));
    const std::string encrypted = ReadFile(Path("encrypted.xml"));
    ASSERT_EQ(encrypted.find("<TestData>"), std::string::npos);

    TkxSoapMessage receiver;
    LoadText(receiver, encrypted);
    receiver.AddressBookStore().ImportFromFile(Fixture("recipient.p12"), FixturePassword);
    receiver.DecryptMessage();
    EXPECT_EQ(GetChildText(BodyOf(ParseMessage(PartText(receiver))), "TestData"), "data");
    ASSERT_EQ(receiver.EncryptedKey().References().Count(), 1);
    EXPECT_EQ(receiver.EncryptedKey().References().Items(0)->EncryptionMethod(), c.Method);
  }
}

// python-xmlsec (over the same libxmlsec1, through its own bindings) decrypts our AES-GCM with
// RSA-OAEP, and its AES-GCM decrypts here.
TEST_F(SoapPeers, GcmWithPythonXmlsecBothWays) {
  const struct {
    const char* Method;
    const char* Name;
  } cases[] = {{kxalg::Aes128Gcm, "aes128-gcm"}, {kxalg::Aes256Gcm, "aes256-gcm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TkxSoapMessage sender;
    LoadText(sender, SampleEnvelope());
    sender.EncryptedKey().References().AddReference("#MsgBody")->SetEncryptionMethod(c.Method);
    SupplyRecipient(sender, Recipient);
    sender.EncryptMessage();
    WriteFile(Path("encrypted.xml"), PartText(sender));
    RunPeer("xmlsec-decrypt " + ShellQuote(Path("encrypted.xml")) + " " +
            ShellQuote(Path("decrypted.xml")) + " " + ShellQuote(Fixture("recipient.key")));
    EXPECT_EQ(GetChildText(BodyOf(ParseMessage(ReadFile(Path("decrypted.xml")))), "TestData"),
              "data");

    WriteFile(Path("in.xml"), SampleEnvelope());
    RunPeer("xmlsec-encrypt " + ShellQuote(Path("in.xml")) + " " + ShellQuote(Path("python.xml")) +
            " " + ShellQuote(Fixture("recipient.pem")) + " " + c.Name);
    const std::string encrypted = ReadFile(Path("python.xml"));
    ASSERT_EQ(encrypted.find("<TestData>"), std::string::npos);
    ASSERT_NE(encrypted.find(c.Method), std::string::npos);
    TkxSoapMessage receiver;
    LoadText(receiver, encrypted);
    SupplyRecipient(receiver, Recipient);
    receiver.DecryptMessage();
    EXPECT_EQ(GetChildText(BodyOf(ParseMessage(PartText(receiver))), "TestData"), "data");
  }
}

// The plaintext declares each namespace it takes from the envelope once, on its top-level
// elements, not on every element that uses it: xsi, used by every order, is declared on the
// Orders element (and on the Note, when the Body's content is encrypted). Our decryption,
// xmlsec1's and python-xmlsec's give the same canonical document, whose Body is the original's.
TEST_F(SoapPeers, PlaintextDeclaresOutsideNamespacesOnce) {
  std::string orders;
  for (int i = 0; i < 20; ++i)
    orders += "<o:Order xsi:type=\"o:T\"><o:Qty xsi:type=\"xsd:int\">" + std::to_string(i) +
              "</o:Qty></o:Order>";
  const std::string envelope =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Header/><soap:Body Id=\"MsgBody\">"
      "<o:Orders xmlns:o=\"urn:orders\" Id=\"Orders\">" +
      orders + "</o:Orders><o:Note xmlns:o=\"urn:orders\" xsi:nil=\"true\"/></soap:Body>" +
      "</soap:Envelope>";
  WriteFile(Path("original.xml"), envelope);
  auto canonical = [&](const std::string& File) {
    return kxtest::RunChecked({"xmllint", "--c14n", Path(File)});
  };
  auto bodyOf = [](const std::string& Text) {
    const size_t begin = Text.find("<soap:Body");
    return Text.substr(begin, Text.find("</soap:Body>") + 12 - begin);
  };
  auto count = [](const std::string& Text, const std::string& What) {
    size_t n = 0;
    for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
    return n;
  };
  const struct {
    const char* Name;
    const char* Ref;
    bool Element;
    size_t TopLevelElements;
  } cases[] = {{"content", "#MsgBody", false, 2}, {"element", "#Orders", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TkxSoapMessage sender;
    LoadText(sender, envelope);
    TkxXmlEncryptReference* reference = sender.EncryptedKey().References().AddReference(c.Ref);
    reference->SetEncryptionMethod(kxalg::Aes256Cbc);
    if (c.Element) reference->SetEncryptionType(kxalg::EncryptionTypeElement);
    SupplyRecipient(sender, Recipient);
    sender.EncryptMessage();
    WriteFile(Path("encrypted.xml"), PartText(sender));
    ASSERT_EQ(PartText(sender).find("o:Order"), std::string::npos);

    LoadText(Receiver, PartText(sender));
    SupplyRecipient(Receiver, Recipient);
    Receiver.DecryptMessage();
    const std::string ours = PartText(Receiver);
    EXPECT_EQ(count(ours, "xmlns:xsi="), 1 + c.TopLevelElements) << ours;
    WriteFile(Path("ours.xml"), ours);
    EXPECT_EQ(bodyOf(canonical("ours.xml")), bodyOf(canonical("original.xml")));

    RunPeer("key-into-data " + ShellQuote(Path("encrypted.xml")) + " " +
            ShellQuote(Path("for-xmlsec1.xml")));
    const TCommandResult r = kxtest::Xmlsec1Decrypt(
        Path("for-xmlsec1.xml"),
        {.PrivKeyPem = Fixture("recipient.key"), .OutputFile = Path("xmlsec1.xml")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(canonical("xmlsec1.xml"), canonical("ours.xml"));
    RunPeer("xmlsec-decrypt " + ShellQuote(Path("encrypted.xml")) + " " +
            ShellQuote(Path("python.xml")) + " " + ShellQuote(Fixture("recipient.key")));
    EXPECT_EQ(canonical("python.xml"), canonical("ours.xml"));
  }
}

}  // namespace
}  // namespace kx
