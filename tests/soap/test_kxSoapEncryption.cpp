// Message-level encryption and decryption: the EncryptedKey layout in the Security header, the
// recipient's certificate from the event or the address book (which outlives the messages
// loaded), round trips for content and element encryption, refused and failing decryptions (the
// message text stays), plaintexts that are not XML, the protection mode in both orders, and the
// encrypt and decrypt subcommands chained with sign and verify.
#include "kxSoapTestSupport.h"

#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxStreams.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>

#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

constexpr const char* Aes128 = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";

std::vector<std::string> ChildNames(const IXMLDOMNode& Node) {
  std::vector<std::string> names;
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling())
    if (child.nodeType() == NODE_ELEMENT) names.push_back(child.nodeName());
  return names;
}

class SoapEncryption : public ::testing::Test {
 protected:
  void SetUp() override {
    RecipientStore = LoadStore("recipient.p12");
    Recipient = &KeyCertificate(*RecipientStore);
    SignerStore = LoadStore("signer.p12");
    Signer = &KeyCertificate(*SignerStore);
  }

  // The sample envelope encrypted for Recipient; Setup adjusts the sender before encryption.
  std::string EncryptSample(const std::function<void(TkxSoapMessage&)>& Setup = nullptr) {
    TkxSoapMessage sender;
    LoadText(sender, SampleEnvelope());
    sender.EncryptedKey().References().AddReference("#MsgBody");
    SupplyRecipient(sender, Recipient);
    if (Setup) Setup(sender);
    sender.EncryptMessage();
    return PartText(sender);
  }

  void Decrypt(const std::string& Text,
               const std::function<void(TkxSoapMessage&)>& Setup = nullptr) {
    LoadText(Receiver, Text);
    SupplyRecipient(Receiver, Recipient);
    if (Setup) Setup(Receiver);
    Receiver.DecryptMessage();
  }

  std::unique_ptr<TkxCertificateStore> RecipientStore, SignerStore;
  TkxCertificate* Recipient = nullptr;
  TkxCertificate* Signer = nullptr;
  TkxSoapMessage Receiver;
};

TEST_F(SoapEncryption, EncryptedKeyIsWrittenInTheSecurityHeader) {
  const std::string text = EncryptSample([](TkxSoapMessage& m) { m.EncryptedKey().SetID("EK-1"); });
  IXMLDOMDocument document = ParseMessage(text);
  IXMLDOMNode security = SecurityOf(document);
  ASSERT_TRUE(security);
  IXMLDOMNode key = security.firstChild();
  ASSERT_EQ(key.nodeName(), "xenc:EncryptedKey");
  EXPECT_EQ(key.namespaceURI(), kxns::XmlEnc);
  EXPECT_EQ(GetAttributeValue(key, "Id"), "EK-1");
  EXPECT_EQ(ChildNames(key), (std::vector<std::string>{"xenc:EncryptionMethod", "ds:KeyInfo",
                                                       "xenc:CipherData", "xenc:ReferenceList"}));
  EXPECT_EQ(GetAttributeValue(FindChildElement(key, "EncryptionMethod"), "Algorithm"),
            kxalg::RsaOaepMgf1p);
  // The default key info names the recipient by subject key identifier.
  IXMLDOMNode identifier =
      FindChildElement(FindChildElement(FindChildElement(key, "KeyInfo"), "SecurityTokenReference"),
                       "KeyIdentifier");
  EXPECT_EQ(GetAttributeValue(identifier, "ValueType"), kxwss::X509SubjectKeyIdentifier);
  EXPECT_EQ(GetChildText(FindChildElement(key, "CipherData"), "CipherValue").size(),
            344u);  // 256 bytes

  IXMLDOMNode body = BodyOf(document);
  ASSERT_EQ(ChildNames(body), std::vector<std::string>{"xenc:EncryptedData"});
  IXMLDOMNode data = FindChildElement(body, "EncryptedData");
  EXPECT_EQ(GetAttributeValue(data, "Type"), kxalg::EncryptionTypeContent);
  const std::vector<std::string> refs = ChildNames(FindChildElement(key, "ReferenceList"));
  ASSERT_EQ(refs, std::vector<std::string>{"xenc:DataReference"});
  EXPECT_EQ(GetAttributeValue(
                FindChildElement(FindChildElement(key, "ReferenceList"), "DataReference"), "URI"),
            "#" + GetAttributeValue(data, "Id"));
  EXPECT_EQ(text.find("<TestData>"), std::string::npos);
}

TEST_F(SoapEncryption, RoundTripRestoresTheMessage) {
  struct Case {
    const char* Name;
    bool HidesOperation;
    std::function<void(TkxSoapMessage&)> Setup;
  };
  const Case cases[] = {
      {"content of the Body", false, nullptr},
      {"Body content and the Operation element, AES-128, RSA 1.5", true,
       [](TkxSoapMessage& m) {
         m.EncryptedKey().SetEncryptionMethod(kxalg::Rsa15);
         m.EncryptedKey().References().Items(0)->SetEncryptionMethod(Aes128);
         TkxXmlEncryptReference* operation =
             m.EncryptedKey().References().AddReference("#MsgOperation", "#ED-op");
         operation->SetEncryptionType(kxalg::EncryptionTypeElement);
         operation->SetEncryptionMethod(Aes128);
       }},
      {"the certificate as a binary security token", false,
       [](TkxSoapMessage& m) { m.EncryptedKey().SetKeyClassName("TkxXmlX509CertificateKeyInfo"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string encrypted = EncryptSample(c.Setup);
    EXPECT_EQ(encrypted.find("TestAction") == std::string::npos, c.HidesOperation);
    Decrypt(encrypted);
    IXMLDOMDocument document = ParseMessage(PartText(Receiver));
    EXPECT_EQ(GetChildText(BodyOf(document), "TestData"), "data");
    EXPECT_EQ(GetNodeText(FindChildElement(HeaderOf(document), "Operation")), "TestAction");
    EXPECT_FALSE(FindChildElement(SecurityOf(document), "EncryptedKey"));
    EXPECT_EQ(PartText(Receiver).find("EncryptedData"), std::string::npos);
    // The description tells what was decrypted.
    const TkxXmlEncryptReferenceList& refs = Receiver.EncryptedKey().References();
    ASSERT_GE(refs.Count(), 1);
    EXPECT_EQ(refs.Items(0)->URI(), "");  // the Body's Id is a plain one, not wsu:Id
    EXPECT_FALSE(refs.Items(0)->EncryptedDataURI().empty());
  }
}

// The key transport method and its OAEP parameters as the sender sets them travel in the
// EncryptedKey and are what the receiver applies and reports; AES-GCM content beside them.
TEST_F(SoapEncryption, OaepParametersAndGcmTravelWithTheKey) {
  const std::string label = TkxEncoder::EncodeBytesSingleLine(TkxByteArray{'k', 'x'}, cmBase64);
  auto setup = [&](TkxSoapMessage& m) {
    TkxSoapEncryptedKeyInfo& key = m.EncryptedKey();
    key.SetEncryptionMethod(kxalg::RsaOaep);
    key.SetOaepDigestMethod("http://www.w3.org/2001/04/xmlenc#sha256");
    key.SetMgfMethod(kxalg::Mgf1Sha256);
    key.SetOaepParams(label);
    key.References().Items(0)->SetEncryptionMethod(kxalg::Aes256Gcm);
    // A copy of the description carries the parameters.
    TkxSoapEncryptedKeyInfo copy;
    copy.Assign(key);
    EXPECT_EQ(copy.MgfMethod(), kxalg::Mgf1Sha256);
    EXPECT_EQ(copy.OaepParams(), label);
  };
  const std::string text = EncryptSample(setup);
  IXMLDOMNode method = FindChildElement(
      FindChildElement(SecurityOf(ParseMessage(text)), "EncryptedKey"), "EncryptionMethod");
  EXPECT_EQ(GetAttributeValue(method, "Algorithm"), kxalg::RsaOaep);
  EXPECT_EQ(ChildNames(method),
            (std::vector<std::string>{"xenc:OAEPparams", "ds:DigestMethod", "xenc11:MGF"}));
  EXPECT_EQ(GetNodeText(FindChildElementNS(method, "OAEPparams", kxns::XmlEnc)), label);
  EXPECT_EQ(
      GetAttributeValue(FindChildElementNS(method, "DigestMethod", kxns::XmlDsig), "Algorithm"),
      "http://www.w3.org/2001/04/xmlenc#sha256");
  EXPECT_EQ(GetAttributeValue(FindChildElementNS(method, "MGF", kxalg::XmlEnc11), "Algorithm"),
            kxalg::Mgf1Sha256);

  Decrypt(text);
  EXPECT_EQ(GetChildText(BodyOf(ParseMessage(PartText(Receiver))), "TestData"), "data");
  EXPECT_EQ(Receiver.EncryptedKey().EncryptionMethod(), kxalg::RsaOaep);
  EXPECT_EQ(Receiver.EncryptedKey().OaepDigestMethod(), "http://www.w3.org/2001/04/xmlenc#sha256");
  EXPECT_EQ(Receiver.EncryptedKey().MgfMethod(), kxalg::Mgf1Sha256);
  EXPECT_EQ(Receiver.EncryptedKey().OaepParams(), label);
  EXPECT_EQ(Receiver.EncryptedKey().References().Items(0)->EncryptionMethod(), kxalg::Aes256Gcm);

  // The defaults write a bare EncryptionMethod, as before.
  const std::string plain = EncryptSample();
  EXPECT_NE(
      plain.find("<xenc:EncryptionMethod Algorithm=\"" + std::string(kxalg::RsaOaepMgf1p) + "\"/>"),
      std::string::npos);

  // A parameter the receiver does not know, or a label that differs, fails; the text stays.
  struct Refusal {
    const char* From;
    const char* To;
    int32_t Code;
  };
  const Refusal refusals[] = {
      {"http://www.w3.org/2001/04/xmlenc#sha256\"", "http://www.w3.org/2001/04/xmlenc#sha256x\"",
       kxsoapmsg::EncryptionMethodNotSupportedCode},
      {kxalg::Mgf1Sha256, "http://www.w3.org/2009/xmlenc11#mgf1sha",
       kxsoapmsg::EncryptionMethodNotSupportedCode},
      {"http://www.w3.org/2009/xmlenc11#aes256-gcm", "http://www.w3.org/2009/xmlenc11#aes256-ctr",
       kxsoapmsg::EncryptionMethodNotSupportedCode},
      {"<xenc:OAEPparams>a3g=", "<xenc:OAEPparams>a3k=", kxsoapmsg::DecryptFailedCode},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.To);
    const std::string changed = ReplaceOnce(text, r.From, r.To);
    ASSERT_NE(changed, text);
    LoadText(Receiver, changed);
    const std::string loaded = PartText(Receiver);
    ExpectSoapError([&] { Decrypt(changed); }, r.Code);
    EXPECT_EQ(PartText(Receiver), loaded);
  }
  ExpectSoapError(
      [&] {
        EncryptSample([](TkxSoapMessage& m) { m.EncryptedKey().SetEncryptionMethod("urn:x:rsa"); });
      },
      kxsoapmsg::EncryptionMethodNotSupportedCode);
}

TEST_F(SoapEncryption, RecipientFromTheAddressBook) {
  // The sender's address book with one certificate says who the recipient is.
  const std::string text = EncryptSample([&](TkxSoapMessage& m) {
    m.OnGetEncryptionCertificate = nullptr;
    m.AddressBookStore().ImportFromFile(Fixture("recipient.p12"), FixturePassword);
  });
  // Several certificates do not.
  ExpectSoapError(
      [&] {
        EncryptSample([&](TkxSoapMessage& m) {
          m.OnGetEncryptionCertificate = nullptr;
          m.AddressBookStore().ImportFromFile(Fixture("recipient.p12"), FixturePassword);
          m.AddressBookStore().ImportFromFile(Fixture("signer.p12"), FixturePassword);
        });
      },
      kxsoapmsg::CertificateRequiredCode);
  ExpectSoapError(
      [&] { EncryptSample([](TkxSoapMessage& m) { m.OnGetEncryptionCertificate = nullptr; }); },
      kxsoapmsg::CertificateRequiredCode);

  // The receiver's key info finds its certificate in the receiver's address book.
  for (const char* keyClass :
       {"TkxXmlSKIKeyInfo", "TkxXmlThumbprintKeyInfo", "TkxXmlX509DataKeyInfo"}) {
    SCOPED_TRACE(keyClass);
    const std::string encrypted =
        EncryptSample([&](TkxSoapMessage& m) { m.EncryptedKey().SetKeyClassName(keyClass); });
    ExpectSoapError(
        [&] {
          Decrypt(encrypted, [](TkxSoapMessage& m) {
            m.OnGetEncryptionCertificate = nullptr;
            m.AddressBookStore().CloseStore();  // what the last round put there
          });
        },
        kxsoapmsg::CertificateRequiredCode);
    Decrypt(encrypted, [](TkxSoapMessage& m) {
      m.OnGetEncryptionCertificate = nullptr;
      m.AddressBookStore().ImportFromFile(Fixture("recipient.p12"), FixturePassword);
    });
    EXPECT_EQ(Receiver.EncryptedKey().KeyClassName(), keyClass);
    EXPECT_NE(PartText(Receiver).find("<TestData>data</TestData>"), std::string::npos);
  }
  Decrypt(text);
}

TEST_F(SoapEncryption, AddressBookSurvivesLoadingAndParsing) {
  // Both parties fill their address books once, before they handle any message.
  TkxSoapMessage sender, receiver;
  sender.AddressBookStore().ImportFromFile(Fixture("recipient.p12"), FixturePassword);
  receiver.AddressBookStore().ImportFromFile(Fixture("recipient.p12"), FixturePassword);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    LoadText(sender, SampleEnvelope());
    sender.EncryptedKey().References().AddReference("#MsgBody");
    sender.EncryptMessage();
    if (round == 0) {
      LoadText(receiver, PartText(sender));
    } else {
      // Received as a transport delivers it; parsing empties the message too.
      TStringList headerLines;
      std::unique_ptr<TkxMultiStream> body = sender.ComposeRequest(headerLines);
      receiver.ParseRequest(headerLines, *body);
    }
    receiver.DecryptMessage();
    EXPECT_NE(PartText(receiver).find("<TestData>data</TestData>"), std::string::npos);
    EXPECT_EQ(receiver.AddressBookStore().Items().Count(), 1);
  }
  // Clearing and resetting keep it as well; its name stays the address book's.
  receiver.Clear();
  receiver.ResetContent();
  EXPECT_EQ(receiver.AddressBookStore().Items().Count(), 1);
  EXPECT_EQ(receiver.AddressBookStore().StoreName(), "addressbook");
}

TEST_F(SoapEncryption, EventOffersTheAddressBookStore) {
  std::string storeName;
  TkxXmlKeyInfo* keyInfo = nullptr;
  EncryptSample([&](TkxSoapMessage& m) {
    m.OnGetEncryptionCertificate =
        [&](TkxSoapMessage&, TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
            TkxCertificateList&, std::string& AStoreName, TkxCertificateStoreLocation&, bool&) {
          storeName = AStoreName;
          keyInfo = AKeyInfo;
          ACertificate = Recipient;
        };
  });
  EXPECT_EQ(storeName, "addressbook");
  EXPECT_NE(keyInfo, nullptr);
}

TEST_F(SoapEncryption, RefusedAndFailedDecryptionsKeepTheText) {
  const std::string text = EncryptSample();
  auto expectKept = [&](const std::string& Input, int32_t Code,
                        const std::function<void(TkxSoapMessage&)>& Setup) {
    ExpectSoapError([&] { Decrypt(Input, Setup); }, Code);
    LoadText(Receiver, Input);
    const std::string loaded = PartText(Receiver);
    SupplyRecipient(Receiver, Recipient);
    if (Setup) Setup(Receiver);
    EXPECT_ANY_THROW(Receiver.DecryptMessage());
    EXPECT_EQ(PartText(Receiver), loaded);
  };
  const std::string key =
      text.substr(text.find("<xenc:EncryptedKey"),
                  text.find("</xenc:EncryptedKey>") + 20 - text.find("<xenc:EncryptedKey"));
  expectKept(SampleEnvelope(), kxsoapmsg::FormatErrorCode, nullptr);
  expectKept(ReplaceOnce(text, key, ""), kxsoapmsg::FormatErrorCode, nullptr);
  expectKept(ReplaceOnce(text, key, key + key), kxsoapmsg::MultipleKeysNotSupportedCode, nullptr);
  expectKept(ReplaceOnce(text, kxalg::RsaOaepMgf1p, "http://www.w3.org/2001/04/xmlenc#kw-aes256"),
             kxsoapmsg::EncryptionMethodNotSupportedCode, nullptr);
  // Methods by their exact URIs: a text that merely contains "rsa" or "aes" selects nothing.
  expectKept(ReplaceOnce(text, kxalg::RsaOaepMgf1p, "urn:x:rsa"),
             kxsoapmsg::EncryptionMethodNotSupportedCode, nullptr);
  expectKept(ReplaceOnce(text, kxalg::Aes256Cbc, "http://www.w3.org/2001/04/xmlenc#aes256-ctr"),
             kxsoapmsg::EncryptionMethodNotSupportedCode, nullptr);
  expectKept(Edit(text,
                  [](IXMLDOMDocument& d) {
                    IXMLDOMNode list = FindChildElement(
                        FindChildElement(SecurityOf(d), "EncryptedKey"), "ReferenceList");
                    RemoveNode(list.firstChild());
                  }),
             kxsoapmsg::ReferencesNotDefinedCode, nullptr);
  expectKept(ReplaceOnce(text, "URI=\"#ED-", "URI=\"other.xml#ED-"), kxsoapmsg::FormatErrorCode,
             nullptr);
  expectKept(ReplaceOnce(text, "URI=\"#ED-", "URI=\"#XX-"), kxsoapmsg::DataNotFoundCode, nullptr);
  expectKept(text, kxsoapmsg::CertificateRequiredCode,
             [](TkxSoapMessage& m) { m.OnGetEncryptionCertificate = nullptr; });
  // The signer's key cannot recover a key transported to the recipient.
  expectKept(text, kxsoapmsg::DecryptFailedCode,
             [&](TkxSoapMessage& m) { SupplyRecipient(m, Signer); });

  TkxSoapMessage sender;
  LoadText(sender, SampleEnvelope());
  SupplyRecipient(sender, Recipient);
  ExpectSoapError([&] { sender.EncryptMessage(); }, kxsoapmsg::ReferencesNotDefinedCode);
  sender.EncryptedKey().References().AddReference("#Nowhere");
  ExpectSoapError([&] { sender.EncryptMessage(); }, kxsoapmsg::DataNotFoundCode);
  EXPECT_EQ(PartText(sender).find("Security"), std::string::npos);
  // A content method that is not implemented is refused, not replaced by another mode.
  sender.EncryptedKey().References().Clear();
  sender.EncryptedKey()
      .References()
      .AddReference("#MsgBody")
      ->SetEncryptionMethod("urn:example:aes256-ofb");
  ExpectSoapError([&] { sender.EncryptMessage(); }, kxsoapmsg::EncryptionMethodNotSupportedCode);
  EXPECT_EQ(PartText(sender).find("Security"), std::string::npos);
}

// The session key of a message encrypted for the recipient, recovered by the openssl command
// from the EncryptedKey with the recipient's private key (RSA-OAEP), in hexadecimal.
std::string SessionKeyHex(const std::string& Text, const std::string& Dir) {
  IXMLDOMDocument document = ParseMessage(Text);
  const IXMLDOMNode key = FindChildElement(SecurityOf(document), "EncryptedKey");
  const TkxByteArray transported = TkxEncoder::DecodeTextToBytes(
      CrMarkersToCr(GetChildText(FindChildElement(key, "CipherData"), "CipherValue")), cmBase64);
  WriteFile(Dir + "/ek.bin", std::string(transported.begin(), transported.end()));
  const kxtest::TCommandResult r =
      kxtest::OpenSsl({"pkeyutl", "-decrypt", "-inkey", Fixture("recipient.key"), "-pkeyopt",
                       "rsa_padding_mode:oaep", "-in", Dir + "/ek.bin", "-out", Dir + "/key.bin"});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  const std::string bytes = ReadFile(Dir + "/key.bin");
  return BytesToHex(TkxByteArray(bytes.begin(), bytes.end()));
}

// Text with the EncryptedData's cipher value replaced by Plaintext encrypted by the openssl
// command under the hexadecimal AES-256 key (CBC, PKCS #7 padding, the IV in front).
std::string WithPlaintext(const std::string& Text, const std::string& KeyHex,
                          const std::string& Plaintext, const std::string& Dir) {
  WriteFile(Dir + "/plain.bin", Plaintext);
  const std::string iv = "00112233445566778899AABBCCDDEEFF";
  const kxtest::TCommandResult r =
      kxtest::OpenSsl({"enc", "-aes-256-cbc", "-K", KeyHex, "-iv", iv, "-in", Dir + "/plain.bin",
                       "-out", Dir + "/ct.bin"});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  TkxByteArray cipher = HexToBytes(iv);
  const std::string body = ReadFile(Dir + "/ct.bin");
  cipher.insert(cipher.end(), body.begin(), body.end());
  const size_t start = Text.find("<xenc:CipherValue>", Text.find("<xenc:EncryptedData")) + 18;
  const size_t end = Text.find("</xenc:CipherValue>", start);
  return Text.substr(0, start) + TkxEncoder::EncodeBytesWithMethod(cipher, cmBase64) +
         Text.substr(end);
}

TEST_F(SoapEncryption, PlaintextThatIsNotXmlIsRefused) {
  const std::string dir = ScratchDir("soap-not-xml");
  const std::string text = EncryptSample();
  const std::string keyHex = SessionKeyHex(text, dir);
  ASSERT_EQ(keyHex.size(), 64u);

  // The same key with a plaintext of our choosing still decrypts.
  Decrypt(WithPlaintext(text, keyHex, "<TestData>replaced</TestData>", dir));
  EXPECT_NE(PartText(Receiver).find(
                "<soap:Body Id=\"MsgBody\"><TestData>replaced</TestData></soap:Body>"),
            std::string::npos)
      << PartText(Receiver);

  const std::string zero(1, '\0');
  const struct {
    const char* Name;
    std::string Plaintext;
  } rows[] = {
      {"a zero byte first", zero + "<TestData>data</TestData>"},
      {"a zero byte between two elements", "<TestData>data</TestData>" + zero + "<More/>"},
      {"not UTF-8", "<TestData>caf\xE9</TestData>"},
      {"not well-formed", "<TestData>data</Test>"},
      // Well-formed as a document once in place, but not as content of its place: the Body
      // would close early and a second one follow.
      {"closes the element around it", "</soap:Body><soap:Body>"},
      {"an undeclared prefix", "<u:TestData>data</u:TestData>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string input = WithPlaintext(text, keyHex, row.Plaintext, dir);
    LoadText(Receiver, input);
    const std::string loaded = PartText(Receiver);
    SupplyRecipient(Receiver, Recipient);
    ExpectSoapError([&] { Receiver.DecryptMessage(); }, kxsoapmsg::DecryptFailedCode);
    EXPECT_EQ(PartText(Receiver), loaded);
  }

  // The decrypt subcommand fails and writes nothing.
  WriteFile(dir + "/zero.xml", WithPlaintext(text, keyHex, rows[0].Plaintext, dir));
  const TCommandResult r =
      RunToolTo("decrypt --in " + ShellQuote(dir + "/zero.xml") + " --p12 " +
                    ShellQuote(Fixture("recipient.p12")) + " --password-env KX_P12_PASSWORD",
                dir + "/out.xml");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, "SOAP decrypt failed\n");
  EXPECT_EQ(ReadFile(dir + "/out.xml"), "");
}

TEST_F(SoapEncryption, ProtectionModeRunsBothStepsInOrder) {
  for (const bool signFirst : {true, false}) {
    SCOPED_TRACE(signFirst ? "sign, then encrypt" : "encrypt, then sign");
    TkxSoapMessage sender;
    LoadText(sender, SampleEnvelope());
    sender.SetProtectionMode(ProtectionFlag(pmSign) | ProtectionFlag(pmEncrypt));
    sender.SetSignBeforeEncrypt(signFirst);
    sender.Signatures().Add()->References().AddReference("#MsgBody");
    sender.EncryptedKey().References().AddReference("#MsgBody");
    SupplySigner(sender, Signer);
    SupplyRecipient(sender, Recipient);
    sender.ProtectMessage();
    const std::string text = PartText(sender);

    // Signed first: the signature covers the plaintext, so it only verifies after decryption.
    // Encrypted first: it covers the EncryptedData and verifies as it is.
    TkxSoapMessage check;
    LoadText(check, text);
    if (signFirst) {
      ExpectSoapError([&] { check.VerifyMessage(); }, kxsoapmsg::DigestsDifferCode);
    } else {
      EXPECT_NO_THROW(check.VerifyMessage());
    }

    LoadText(Receiver, text);
    Receiver.SetProtectionMode(sender.ProtectionMode());
    Receiver.SetSignBeforeEncrypt(signFirst);
    SupplyRecipient(Receiver, Recipient);
    Receiver.UnprotectMessage();
    EXPECT_EQ(Receiver.Signatures().Count(), 1);
    EXPECT_NE(PartText(Receiver).find("<TestData>data</TestData>"), std::string::npos);

    // The receiver's order must be the reverse of the sender's.
    LoadText(Receiver, text);
    Receiver.SetSignBeforeEncrypt(!signFirst);
    const std::string loaded = PartText(Receiver);
    EXPECT_ANY_THROW(Receiver.UnprotectMessage());
    EXPECT_EQ(PartText(Receiver), loaded);
  }
}

TEST_F(SoapEncryption, FailedProtectionRestoresTheText) {
  TkxSoapMessage sender;
  LoadText(sender, SampleEnvelope());
  const std::string original = PartText(sender);
  sender.SetProtectionMode(ProtectionFlag(pmSign) | ProtectionFlag(pmEncrypt));
  sender.Signatures().Add()->References().AddReference("#MsgBody");
  sender.EncryptedKey().References().AddReference("#MsgBody");
  SupplySigner(sender, Signer);
  // Signing succeeds; encryption then finds no recipient.
  ExpectSoapError([&] { sender.ProtectMessage(); }, kxsoapmsg::CertificateRequiredCode);
  EXPECT_EQ(PartText(sender), original);

  sender.SetProtectionMode(0);
  sender.ProtectMessage();
  EXPECT_EQ(PartText(sender), original);
  sender.SetProtectionMode(ProtectionFlag(pmSign));
  sender.ProtectMessage();
  EXPECT_NE(PartText(sender).find("ds:Signature"), std::string::npos);
  EXPECT_EQ(PartText(sender).find("EncryptedKey"), std::string::npos);
}

// ---- the encrypt and decrypt subcommands

class EncryptDecryptCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("soap-encryption-cli");
    WriteFile(Dir + "/in.xml", SampleEnvelope());
  }
  std::string Path(const std::string& Name) const { return ShellQuote(Dir + "/" + Name); }
  void Run(const std::string& Args, const std::string& Out) {
    const TCommandResult r = RunToolTo(Args, Dir + "/" + Out);
    ASSERT_EQ(r.ExitCode, 0) << Args << "\n" << r.Output;
  }
  std::string Sign(const std::string& In) {
    return "sign --in " + Path(In) + " --p12 " + ShellQuote(Fixture("signer.p12")) +
           " --password-env KX_P12_PASSWORD --ref MsgBody --ref MsgOperation";
  }
  std::string Encrypt(const std::string& In,
                      const std::string& Options = " --cert " +
                                                   ShellQuote(Fixture("recipient.pem"))) {
    return "encrypt --in " + Path(In) + Options + " --ref MsgBody";
  }
  std::string DecryptArgs(const std::string& In) {
    return "decrypt --in " + Path(In) + " --p12 " + ShellQuote(Fixture("recipient.p12")) +
           " --password-env KX_P12_PASSWORD";
  }
  std::string Dir;
};

TEST_F(EncryptDecryptCommands, SignThenEncryptRoundTrip) {
  Run(Sign("in.xml"), "signed.xml");
  Run(Encrypt("signed.xml"), "encrypted.xml");
  EXPECT_EQ(ReadFile(Dir + "/encrypted.xml").find("<TestData>"), std::string::npos);
  EXPECT_EQ(RunTool("verify --in " + Path("encrypted.xml")).ExitCode, 1);
  Run(DecryptArgs("encrypted.xml"), "decrypted.xml");
  const TCommandResult r = RunTool("verify --in " + Path("decrypted.xml") + " --cert " +
                                   ShellQuote(Fixture("signer.pem")));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("Reference: #MsgBody"), std::string::npos);
}

TEST_F(EncryptDecryptCommands, EncryptThenSignRoundTrip) {
  // The recipient certificate from its PKCS #12 file, the element itself encrypted with AES-128.
  Run("encrypt --in " + Path("in.xml") + " --cert " + ShellQuote(Fixture("recipient.p12")) +
          " --password-env KX_P12_PASSWORD --ref MsgOperation --element"
          " --method http://www.w3.org/2001/04/xmlenc#aes128-cbc --key-transport "
          "http://www.w3.org/2001/04/xmlenc#rsa-1_5"
          " --key-class TkxXmlThumbprintKeyInfo",
      "encrypted.xml");
  const std::string encrypted = ReadFile(Dir + "/encrypted.xml");
  EXPECT_EQ(encrypted.find("TestAction"), std::string::npos);
  EXPECT_NE(
      encrypted.find(
          "\"http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1\""),
      std::string::npos);
  Run("sign --in " + Path("encrypted.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
          " --password-env KX_P12_PASSWORD --ref MsgBody",
      "signed.xml");
  TCommandResult r =
      RunTool("verify --in " + Path("signed.xml") + " --cert " + ShellQuote(Fixture("signer.pem")));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  Run(DecryptArgs("signed.xml"), "decrypted.xml");
  EXPECT_NE(ReadFile(Dir + "/decrypted.xml")
                .find("<Operation Id=\"MsgOperation\">TestAction</Operation>"),
            std::string::npos);

  // Another key cannot decrypt; the tool says so and prints nothing.
  r = RunToolTo("decrypt --in " + Path("signed.xml") + " --p12 " +
                    ShellQuote(Fixture("signer.p12")) + " --password-env KX_P12_PASSWORD",
                Dir + "/wrong.xml");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, "SOAP decrypt failed\n");
  EXPECT_EQ(ReadFile(Dir + "/wrong.xml"), "");
  EXPECT_EQ(RunTool(Encrypt("in.xml", "")).ExitCode, 2);
  EXPECT_EQ(RunTool(Encrypt("in.xml", " --cert " + ShellQuote(Fixture("recipient.pem")) +
                                          " --method urn:none"))
                .ExitCode,
            1);
}

}  // namespace
}  // namespace kx
