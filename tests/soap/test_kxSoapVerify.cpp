// Verifying received SOAP messages: messages signed here verify and fill Signatures, the signer
// certificates and the header values; tampering, wrapped content, ambiguous Ids, foreign
// references, oversized signatures, missing certificates and stale timestamps are refused; the
// sign and verify subcommands of the kxsoap tool.
#include "kxSoapTestSupport.h"

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

class SoapVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
  }

  // Verifies Text in a fresh receiver (no certificate handler unless Setup adds one).
  void Verify(const std::string& Text,
              const std::function<void(TkxSoapMessage&)>& Setup = nullptr) {
    LoadText(Receiver, Text);
    if (Setup) Setup(Receiver);
    Loaded = PartText(Receiver);
    Receiver.VerifyMessage();
  }

  void ExpectRefused(const std::string& Text, int32_t Code) {
    ExpectSoapError([&] { Verify(Text); }, Code);
    EXPECT_EQ(Receiver.Signatures().Count(), 0);
    EXPECT_EQ(Receiver.SignerCertificates().Count(), 0);
  }

  std::unique_ptr<TkxCertificateStore> Store;
  TkxCertificate* Signer = nullptr;
  TkxSoapMessage Receiver;
  std::string Loaded;  // the receiver's text before verification
};

TEST_F(SoapVerify, SignedMessageFillsSignaturesSignerAndHeaderValues) {
  const std::string text = SignSample(*Signer, [](TkxSoapMessage& m) {
    m.SecurityConfig()
        .Namespaces()
        .FindNameSpace("http://schemas.xmlsoap.org/soap/envelope/")
        ->SetPrefix("soap");
    m.Signatures().Items(0)->SetID("SIG-1");
    m.Timestamp().SetMode(tmAutoCreate);
    m.Timestamp().SetID("TS-1");
    m.Signatures().Items(0)->References().AddReference("#TS-1");
    m.UsernameToken().SetUserName("alice");
    m.UsernameToken().SetPassword("secret");
    TkxSoapAddressItem* to = m.Addressing().Add();
    to->SetName("To");
    to->SetValue("urn:receiver");
    to->SetMustUnderstand(true);
  });
  Receiver.SecurityConfig()
      .Namespaces()
      .FindNameSpace("http://schemas.xmlsoap.org/soap/envelope/")
      ->SetPrefix("soap");
  Verify(text);

  ASSERT_EQ(Receiver.Signatures().Count(), 1);
  const TkxSoapSignatureInfo& info = *Receiver.Signatures().Items(0);
  EXPECT_EQ(info.ID(), "SIG-1");
  EXPECT_EQ(info.KeyClassName(), "TkxXmlX509CertificateKeyInfo");
  EXPECT_EQ(info.KeyParameters().BinarySecurityTokenID().rfind("X509-", 0), 0u);
  ASSERT_EQ(info.References().Count(), 3);
  EXPECT_EQ(info.References().Items(0)->URI(), "#MsgBody");
  EXPECT_EQ(info.References().Items(1)->URI(), "#MsgOperation");
  EXPECT_EQ(info.References().Items(2)->URI(), "#TS-1");
  ASSERT_EQ(Receiver.SignerCertificates().Count(), 1);
  EXPECT_EQ(Receiver.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());

  EXPECT_EQ(Receiver.Timestamp().ID(), "TS-1");
  EXPECT_FALSE(Receiver.Timestamp().Expires().empty());
  EXPECT_EQ(Receiver.UsernameToken().UserName(), "alice");
  EXPECT_EQ(Receiver.UsernameToken().Password(), "secret");
  ASSERT_EQ(Receiver.Addressing().Count(), 1);
  EXPECT_EQ(Receiver.Addressing().Items(0)->Name(), "To");
  EXPECT_EQ(Receiver.Addressing().Items(0)->Value(), "urn:receiver");
  EXPECT_TRUE(Receiver.Addressing().Items(0)->MustUnderstand());
  // Verification reads; it never rewrites the message.
  EXPECT_EQ(PartText(Receiver), Loaded);
}

TEST_F(SoapVerify, EverySignatureIsCheckedInDocumentOrder) {
  auto small = LoadStore("small.p12");
  TkxCertificate* second = &KeyCertificate(*small);
  TkxSoapMessage sender;
  LoadText(sender, SampleEnvelope());
  TkxSoapSignatureInfo& a = *sender.Signatures().Add();
  a.SetID("SIG-A");
  a.References().AddReference("#MsgBody");
  TkxSoapSignatureInfo& b = *sender.Signatures().Add();
  b.SetID("SIG-B");
  b.References().AddReference("#MsgOperation");
  int request = 0;
  sender.OnGetSigningCertificate = [&](TkxSoapMessage&, TkxXmlKeyInfo*,
                                       TkxCertificate*& ACertificate, TkxCertificateList&,
                                       bool&) { ACertificate = request++ == 0 ? Signer : second; };
  sender.SignMessage();
  const std::string text = PartText(sender);

  Verify(text);
  ASSERT_EQ(Receiver.Signatures().Count(), 2);
  EXPECT_EQ(Receiver.Signatures().Items(0)->ID(), "SIG-A");
  EXPECT_EQ(Receiver.Signatures().Items(1)->ID(), "SIG-B");
  EXPECT_EQ(Receiver.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());
  EXPECT_EQ(Receiver.SignerCertificates().Items(1).Thumbprint(), second->Thumbprint());

  // The second signature alone being broken fails the whole verification.
  ExpectRefused(ReplaceOnce(text, ">TestAction<", ">OtherAction<"), kxsoapmsg::DigestsDifferCode);
}

TEST_F(SoapVerify, TamperedMessagesAreRefused) {
  const std::string text = SignSample(*Signer);
  struct Case {
    const char* Name;
    std::string Text;
    int32_t Code;
  };
  const Case cases[] = {
      {"body text changed", ReplaceOnce(text, ">data<", ">date<"), kxsoapmsg::DigestsDifferCode},
      {"header element changed", ReplaceOnce(text, ">TestAction<", ">TestActioN<"),
       kxsoapmsg::DigestsDifferCode},
      {"body wrapped in a header element", WrapBody(text, "Wrapper"), kxsoapmsg::FormatErrorCode},
      {"body moved into the header", WrapBody(text, ""), kxsoapmsg::FormatErrorCode},
      {"second element with that Id", AddHeaderElementWithId(text, "Id", "MsgBody"),
       kxsoapmsg::FormatErrorCode},
      {"second element with that wsu:Id", AddHeaderElementWithId(text, "wsu:Id", "MsgBody"),
       kxsoapmsg::FormatErrorCode},
      {"second element with that ID", AddHeaderElementWithId(text, "ID", "MsgOperation"),
       kxsoapmsg::FormatErrorCode},
      {"second element with that xml:id", AddHeaderElementWithId(text, "xml:id", "MsgBody"),
       kxsoapmsg::FormatErrorCode},
      {"reference to another document",
       ReplaceOnce(text, "URI=\"#MsgBody\"", "URI=\"http://example.org/m#MsgBody\""),
       kxsoapmsg::FormatErrorCode},
      {"reference to the whole document", ReplaceOnce(text, "URI=\"#MsgBody\"", "URI=\"\""),
       kxsoapmsg::FormatErrorCode},
      {"reference to a missing element", ReplaceOnce(text, "URI=\"#MsgBody\"", "URI=\"#Nowhere\""),
       kxsoapmsg::DataNotFoundCode},
      {"unsupported transform",
       ReplaceOnce(text, "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>",
                   "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\"/>"),
       kxsoapmsg::TransformNotSupportedCode},
      {"HMAC signature method",
       ReplaceOnce(text, "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
                   "http://www.w3.org/2000/09/xmldsig#hmac-sha1"),
       kxsoapmsg::SignatureMethodNotSupportedCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectRefused(c.Text, c.Code);
  }

  // A changed SignedInfo keeps every digest but not the signature value.
  const std::string renamed =
      ReplaceOnce(text, "<ds:SignatureMethod", "<ds:SignatureMethod Id=\"m\"");
  EXPECT_THROW(Verify(renamed), EkxCryptError);
  EXPECT_EQ(Receiver.Signatures().Count(), 0);
}

TEST_F(SoapVerify, SignedInfoSizeIsLimited) {
  // Count references to the Body and to as many Id-carrying elements inside it.
  auto withReferences = [&](int Count) {
    std::string items;
    for (int i = 1; i < Count; ++i)
      items += "<Item Id=\"I" + std::to_string(i) + "\">" + std::to_string(i) + "</Item>";
    TkxSoapMessage m;
    LoadText(m, ReplaceOnce(SampleEnvelope(), "<TestData>data</TestData>", items));
    TkxXmlSignReferenceList& refs = m.Signatures().Add()->References();
    refs.AddReference("#MsgBody");
    for (int i = 1; i < Count; ++i) refs.AddReference("#I" + std::to_string(i));
    SupplySigner(m, Signer);
    m.SignMessage();
    return PartText(m);
  };
  EXPECT_NO_THROW(Verify(withReferences(30)));
  EXPECT_EQ(Receiver.Signatures().Items(0)->References().Count(), 30);
  ExpectRefused(withReferences(31), kxsoapmsg::FormatErrorCode);

  const std::string text = SignSample(*Signer);
  const std::string transform =
      "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>";
  std::string six = transform;
  for (int i = 1; i < 6; ++i) six += transform;
  ExpectRefused(ReplaceOnce(text, transform, six), kxsoapmsg::FormatErrorCode);
  // Within the limit the chain is read, and two canonicalizations in a row are not supported.
  ExpectRefused(ReplaceOnce(text, transform, transform + transform),
                kxsoapmsg::TransformNotSupportedCode);
}

// An element with 20,000 attributes is refused by the parse before libxml2 reads it (which
// alone would cost seconds), and reported as every parse error of a received message is.
TEST_F(SoapVerify, AttributeFloodIsRefusedAsAParseError) {
  std::string attributes;
  for (int i = 0; i < 20000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  const std::string text =
      ReplaceOnce(SignSample(*Signer), "<TestData>", "<TestData" + attributes + ">");
  try {
    Verify(text);
    ADD_FAILURE() << "no error";
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), domparse::TooManyAttributes);
    EXPECT_EQ(e.Message(), "An element has more attributes than the allowed maximum of 10000");
  }
  EXPECT_EQ(Receiver.Signatures().Count(), 0);
}

TEST_F(SoapVerify, MissingPartsOfTheSecurityHeader) {
  const std::string text = SignSample(*Signer);
  ExpectRefused(SampleEnvelope(), kxsoapmsg::FormatErrorCode);  // no Security header
  ExpectRefused(
      Edit(text,
           [](IXMLDOMDocument& d) { RemoveNode(FindChildElement(SecurityOf(d), "Signature")); }),
      kxsoapmsg::SignaturesNotDefinedCode);
  ExpectRefused(Edit(text,
                     [](IXMLDOMDocument& d) {
                       IXMLDOMNode signedInfo = FindChildElement(
                           FindChildElement(SecurityOf(d), "Signature"), "SignedInfo");
                       while (IXMLDOMNode reference = FindChildElement(signedInfo, "Reference"))
                         RemoveNode(reference);
                     }),
                kxsoapmsg::ReferencesNotDefinedCode);
  ExpectRefused(Edit(text,
                     [](IXMLDOMDocument& d) {
                       RemoveNode(FindChildElement(SecurityOf(d), "BinarySecurityToken"));
                     }),
                kxsoapmsg::CertificateRequiredCode);
  TkxSoapMessage empty;
  ExpectSoapError([&] { empty.VerifyMessage(); }, kxsoapmsg::XmlDataNotSpecifiedCode);
}

TEST_F(SoapVerify, CertificateFromEventsBeforeKeyInfo) {
  const std::string text = SignSample(*Signer);
  auto other = LoadStore("recipient.p12");
  TkxCertificate* wrong = &KeyCertificate(*other);

  // The events come first: a handler that pins another certificate makes the signature fail.
  EXPECT_THROW(Verify(text, [&](TkxSoapMessage& m) { SupplySigner(m, wrong); }), EkxCryptError);

  // Both events run, with the signature's key info; the Ex event sees the first one's answer.
  TkxXmlKeyInfo* seen = nullptr;
  TkxCertificate* passedOn = nullptr;
  std::string storeName;
  Verify(text, [&](TkxSoapMessage& m) {
    SupplySigner(m, Signer);
    m.OnGetSigningCertificateEx =
        [&](TkxSoapMessage&, TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
            TkxCertificateList&, std::string& AStoreName, TkxCertificateStoreLocation&, bool&) {
          seen = AKeyInfo;
          passedOn = ACertificate;
          storeName = AStoreName;
        };
  });
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(passedOn, Signer);
  EXPECT_EQ(storeName, "MY");
}

TEST_F(SoapVerify, KeyInfoFindsTheSignerInTheAddressBook) {
  // Filled once, before any message is loaded: loading a message keeps the address book.
  TkxSoapMessage knowing;
  knowing.AddressBookStore().ImportFromFile(Fixture("signer.p12"), FixturePassword);
  for (const char* keyClass :
       {"TkxXmlSKIKeyInfo", "TkxXmlThumbprintKeyInfo", "TkxXmlX509DataKeyInfo"}) {
    SCOPED_TRACE(keyClass);
    const std::string text = SignSample(
        *Signer, [&](TkxSoapMessage& m) { m.Signatures().Items(0)->SetKeyClassName(keyClass); });
    // The message names the signer but does not carry the certificate.
    ExpectRefused(text, kxsoapmsg::CertificateRequiredCode);
    // The receiver whose address book has it finds it.
    LoadText(knowing, text);
    knowing.VerifyMessage();
    EXPECT_EQ(knowing.Signatures().Items(0)->KeyClassName(), keyClass);
    EXPECT_EQ(knowing.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());
  }
}

TEST_F(SoapVerify, TimestampIsCheckedWhenVerifyTimestampIsSet) {
  const std::string expired = SignSample(*Signer, [](TkxSoapMessage& m) {
    m.Timestamp().SetCreated("2001-01-01T00:00:00Z");
    m.Timestamp().SetExpires("2001-01-01T00:05:00Z");
  });
  ExpectRefused(expired, kxsoapmsg::InvalidTimestampCode);
  Verify(expired, [](TkxSoapMessage& m) { m.SetVerifyTimestamp(false); });
  EXPECT_EQ(Receiver.Timestamp().Expires(), "2001-01-01T00:05:00Z");
  EXPECT_EQ(Receiver.Signatures().Count(), 1);

  // An expiry that is no date-time never passes for "now".
  const std::string garbled = SignSample(*Signer, [](TkxSoapMessage& m) {
    m.Timestamp().SetCreated("2001-01-01T00:00:00Z");
    m.Timestamp().SetExpires("some day");
  });
  Receiver.SetVerifyTimestamp(true);
  ExpectRefused(garbled, kxsoapmsg::InvalidTimestampCode);
}

// ---- the sign and verify subcommands

class SignVerifyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("soap-verify-cli");
    WriteFile(Dir + "/in.xml", SampleEnvelope());
  }
  std::string Path(const std::string& Name) const { return ShellQuote(Dir + "/" + Name); }
  std::string Dir;
};

TEST_F(SignVerifyCommands, SignedOutputVerifiesAndTamperingFails) {
  WriteFile(Dir + "/user-password", "pa55\n");
  TCommandResult r = RunToolTo(
      "sign --in " + Path("in.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
          " --password-env KX_P12_PASSWORD --ref MsgOperation --ref '#MsgBody' --body-id B1"
          " --signature-id SIG-1 --must-understand --timestamp 300 --username bob"
          " --user-password-file " +
          Path("user-password") + " --digest --address To=urn:to --address Action=urn:act",
      Dir + "/signed.xml");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string signedText = ReadFile(Dir + "/signed.xml");
  EXPECT_NE(signedText.find("URI=\"#MsgOperation\""), std::string::npos);
  EXPECT_NE(signedText.find("URI=\"#MsgBody\""), std::string::npos);
  EXPECT_NE(signedText.find("#PasswordDigest"), std::string::npos);
  EXPECT_EQ(signedText.find("pa55"), std::string::npos);
  EXPECT_NE(signedText.find("<wsa:Action>urn:act</wsa:Action>"), std::string::npos);

  // Verified, but nothing says whom to trust: exit code 3.
  r = RunTool("verify --in " + Path("signed.xml"));
  ASSERT_EQ(r.ExitCode, 3) << r.Output;
  EXPECT_EQ(r.Output,
            "Signature 1 SIG-1: verified\n  Reference: #MsgOperation\n    Element: "
            "/Envelope/Header/Operation\n"
            "  Reference: #MsgBody\n    Element: /Envelope/Body\n"
            "  Reference: #TS-1\n    Element: /Envelope/Header/Security/Timestamp\n"
            "  Signer: C=DE, O=kxsoap xmlsec tests, CN=Signer Example\n"
            "  Trust: not checked (no --cert, --p12, --trust-ca or --trust-system)\n");
  EXPECT_EQ(
      RunTool("verify --in " + Path("signed.xml") + " --cert " + ShellQuote(Fixture("signer.pem")))
          .ExitCode,
      0);
  EXPECT_EQ(RunTool("verify --in " + Path("signed.xml") + " --p12 " +
                    ShellQuote(Fixture("signer.p12")) + " --password-env KX_P12_PASSWORD")
                .ExitCode,
            0);
  EXPECT_EQ(RunTool("verify --in " + Path("signed.xml") + " --cert " +
                    ShellQuote(Fixture("recipient.pem")))
                .ExitCode,
            1);

  WriteFile(Dir + "/tampered.xml", ReplaceOnce(signedText, ">data<", ">date<"));
  r = RunTool("verify --in " + Path("tampered.xml"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, "Digest values differ: reference \"#MsgBody\"\n");
  WriteFile(Dir + "/wrapped.xml", WrapBody(signedText, "Wrapper"));
  EXPECT_EQ(RunTool("verify --in " + Path("wrapped.xml")).ExitCode, 1);
  EXPECT_EQ(RunTool("verify --in " + Path("in.xml")).ExitCode, 1);  // nothing signed
}

TEST_F(SignVerifyCommands, MustUnderstandInAnyEnvelopePrefix) {
  struct Row {
    const char* Name;
    const char* Envelope;
    const char* Expected;  // the start of the Security element
  };
  constexpr Row rows[] = {
      {"SOAP 1.2 in the prefix S",
       "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Header/>"
       "<S:Body Id=\"B\"><x>data</x></S:Body></S:Envelope>",
       "<wsse:Security "
       "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
       "oasis-200401-wss-wssecurity-secext-1.0.xsd\""
       " S:mustUnderstand=\"1\">"},
      {"SOAP 1.1 in the default namespace",
       "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body "
       "Id=\"B\"><x>data</x></Body></Envelope>",
       "<wsse:Security "
       "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
       "oasis-200401-wss-wssecurity-secext-1.0.xsd\""
       " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
       "soapenv:mustUnderstand=\"1\">"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    WriteFile(Dir + "/plain.xml", r.Envelope);
    TCommandResult out =
        RunToolTo("sign --in " + Path("plain.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
                      " --password-env KX_P12_PASSWORD --ref B --must-understand",
                  Dir + "/signed.xml");
    ASSERT_EQ(out.ExitCode, 0) << out.Output;
    const std::string signedText = ReadFile(Dir + "/signed.xml");
    EXPECT_NE(signedText.find(r.Expected), std::string::npos) << signedText;
    out = RunTool("verify --in " + Path("signed.xml") + " --cert " +
                  ShellQuote(Fixture("signer.pem")));
    EXPECT_EQ(out.ExitCode, 0) << out.Output;
    out = kxtest::Xmlsec1Verify(Dir + "/signed.xml",
                                {.IdNodes = {"http://www.w3.org/2003/05/soap-envelope:Body",
                                             "http://schemas.xmlsoap.org/soap/envelope/:Body"},
                                 .PubKeyCertPem = Fixture("signer.pem")});
    EXPECT_EQ(out.ExitCode, 0) << out.Output;
  }
}

TEST_F(SignVerifyCommands, KeyClassAndSecretOptions) {
  const std::string base = "sign --in " + Path("in.xml") + " --p12 " +
                           ShellQuote(Fixture("signer.p12")) +
                           " --password-env KX_P12_PASSWORD --ref MsgBody";
  TCommandResult r = RunToolTo(base + " --key-class TkxXmlX509DataKeyInfo", Dir + "/x509data.xml");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(ReadFile(Dir + "/x509data.xml").find("X509IssuerSerial"), std::string::npos);
  EXPECT_EQ(RunTool("verify --in " + Path("x509data.xml") + " --cert " +
                    ShellQuote(Fixture("signer.pem")))
                .ExitCode,
            0);

  // Wrong usage: exit 2; library errors: exit 1 with the message.
  EXPECT_EQ(RunTool("sign --in " + Path("in.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
                    " --ref MsgBody")
                .ExitCode,
            2);
  EXPECT_EQ(RunTool(base + " --password secret").ExitCode, 2);
  EXPECT_EQ(RunTool(base + " --username bob").ExitCode, 2);
  EXPECT_EQ(RunTool(base + " --timestamp soon").ExitCode, 2);
  r = RunTool(base + " --key-class TkxXmlNoSuchKeyInfo");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, "The key class type is not registered\n");
  // An unset variable is a mistake of the caller's, not the empty password.
  r = RunTool("sign --in " + Path("in.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
              " --password-env NO_SUCH_VARIABLE --ref MsgBody");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Output.rfind("kxsoap sign: environment variable NO_SUCH_VARIABLE (--password-env) is "
                           "not set or empty\n",
                           0),
            0u)
      << r.Output;
}

}  // namespace
}  // namespace kx
