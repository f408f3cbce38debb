// Key references between messages and receivers: a signer or recipient whose certificate has no
// subject key identifier extension is named by the identifier computed from its key and found
// by a receiver that knows the certificate; thumbprint references of each value type resolve;
// xmlsec1 finds the signer by the ds:X509SKI written here.
#include "kxSoapTestSupport.h"

#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xmlsec/kxXmlX509DataKeyInfo.h>

#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

// The Base64 of the bytes of hex digits, made by openssl.
std::string Base64OfHex(const std::string& Hex) {
  const TkxByteArray bytes = HexToBytes(Hex);
  return kxtest::OpenSslBase64(std::string(bytes.begin(), bytes.end()));
}

class SoapKeyReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    NoSkiStore = LoadStore("noski.p12");
    NoSki = &KeyCertificate(*NoSkiStore);
    ASSERT_EQ(NoSki->SubjectKeyIdentifier(), "");
    SignerStore = LoadStore("signer.p12");
    Signer = &KeyCertificate(*SignerStore);
  }

  // A receiver that finds certificates only through the key info, in its address book.
  void LoadKnowing(const std::string& P12Name, const std::string& Text) {
    Receiver.AddressBookStore().ImportFromFile(Fixture(P12Name), FixturePassword);
    LoadText(Receiver, Text);
  }

  std::unique_ptr<TkxCertificateStore> NoSkiStore, SignerStore;
  TkxCertificate* NoSki = nullptr;
  TkxCertificate* Signer = nullptr;
  TkxSoapMessage Receiver;
};

TEST_F(SoapKeyReferences, RecipientWithoutSkiExtensionDecrypts) {
  // The encrypted key names its recipient by subject key identifier by default.
  TkxSoapMessage sender;
  LoadText(sender, SampleEnvelope());
  sender.EncryptedKey().References().AddReference("#MsgBody");
  SupplyRecipient(sender, NoSki);
  sender.EncryptMessage();
  const std::string encrypted = PartText(sender);
  const std::string computed = kxtest::OpenSslKeyIdentifier(Fixture("noski.pem"));
  EXPECT_NE(encrypted.find("#X509SubjectKeyIdentifier\" EncodingType=\"" +
                           std::string(kxwss::Base64Binary) + "\">" + Base64OfHex(computed) +
                           "</wsse:KeyIdentifier>"),
            std::string::npos)
      << encrypted;

  LoadKnowing("noski.p12", encrypted);
  Receiver.DecryptMessage();
  EXPECT_EQ(Receiver.EncryptedKey().KeyClassName(), "TkxXmlSKIKeyInfo");
  EXPECT_EQ(GetChildText(BodyOf(ParseMessage(PartText(Receiver))), "TestData"), "data");
}

TEST_F(SoapKeyReferences, SignerWithoutSkiExtensionVerifies) {
  const char* const classes[] = {"TkxXmlSKIKeyInfo", "TkxXmlX509DataKeyInfo"};
  for (const char* keyClass : classes) {
    SCOPED_TRACE(keyClass);
    const std::string text = SignSample(*NoSki, [&](TkxSoapMessage& m) {
      m.Signatures().Items(0)->SetKeyClassName(keyClass);
      m.Signatures().Items(0)->KeyParameters().SetX509DataIncludeFlags(IncludeFlag(ifX509SKI));
    });
    EXPECT_NE(text.find(Base64OfHex(kxtest::OpenSslKeyIdentifier(Fixture("noski.pem")))),
              std::string::npos);
    LoadKnowing("noski.p12", text);
    Receiver.VerifyMessage();
    EXPECT_EQ(Receiver.Signatures().Items(0)->KeyClassName(), keyClass);
    EXPECT_EQ(Receiver.SignerCertificates().Items(0).Thumbprint(), NoSki->Thumbprint());
  }
}

TEST_F(SoapKeyReferences, ThumbprintReferenceOfEachValueTypeResolves) {
  const std::string written = kxwss::ThumbprintSHA1;
  const std::string text = SignSample(*Signer, [](TkxSoapMessage& m) {
    m.Signatures().Items(0)->SetKeyClassName("TkxXmlThumbprintKeyInfo");
  });
  ASSERT_NE(text.find("ValueType=\"" + written + "\""), std::string::npos);
  // The key info is outside the signed references: its value type can change.
  for (const char* valueType :
       {kxwss::ThumbprintSHA1, kxwss::X509ThumbprintSHA1, kxwss::ThumbprintSHA1Draft}) {
    SCOPED_TRACE(valueType);
    TkxSoapMessage receiver;
    receiver.AddressBookStore().ImportFromFile(Fixture("signer.p12"), FixturePassword);
    LoadText(receiver, ReplaceOnce(text, written, valueType));
    receiver.VerifyMessage();
    EXPECT_EQ(receiver.Signatures().Items(0)->KeyClassName(), "TkxXmlThumbprintKeyInfo");
    EXPECT_EQ(receiver.SignerCertificates().Items(0).Thumbprint(), Signer->Thumbprint());
  }
}

// xmlsec1 reads ds:X509Data as a child of ds:KeyInfo, not inside a SecurityTokenReference:
// the written element moves there (the key info is not signed). xmlsec1 then looks the signer
// up among its untrusted certificates by the Base64 identifier, and checks it against the root.
// The hex form written before finds nothing there.
TEST_F(SoapKeyReferences, Xmlsec1FindsTheSignerByX509Ski) {
  const std::string text = SignSample(*Signer, [](TkxSoapMessage& m) {
    m.Signatures().Items(0)->SetKeyClassName("TkxXmlX509DataKeyInfo");
    m.Signatures().Items(0)->KeyParameters().SetX509DataIncludeFlags(IncludeFlag(ifX509SKI));
  });
  const std::string forXmlsec1 = Edit(text, [](IXMLDOMDocument& Document) {
    IXMLDOMNode keyInfo = FindChildElement(
        FindChildElement(FindChildElement(HeaderOf(Document), "Security"), "Signature"), "KeyInfo");
    IXMLDOMNode reference = FindChildElement(keyInfo, "SecurityTokenReference");
    IXMLDOMNode data = FindChildElement(reference, "X509Data");
    ASSERT_TRUE(data);
    keyInfo.appendChild(reference.removeChild(data));
    keyInfo.removeChild(reference);
  });
  const std::string base64 = Base64OfHex(Signer->SubjectKeyIdentifier());
  ASSERT_NE(forXmlsec1.find("<ds:X509SKI>" + base64 + "</ds:X509SKI></ds:X509Data></ds:KeyInfo>"),
            std::string::npos)
      << forXmlsec1;
  const std::string dir = ScratchDir("soap-key-references");
  auto xmlsec1 = [&](const std::string& Text) {
    WriteFile(dir + "/signed.xml", Text);
    return kxtest::Xmlsec1Verify(
        dir + "/signed.xml",
        {.IdNodes = {"Operation", std::string(kxns::Soap11Envelope) + ":Body"},
         .TrustedPem = Fixture("root.pem"),
         .Extra = {"--untrusted-pem", Fixture("signer.pem"), "--enabled-key-data", "x509"}});
  };
  TCommandResult r = xmlsec1(forXmlsec1);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  r = xmlsec1(ReplaceOnce(forXmlsec1, base64, Signer->SubjectKeyIdentifier()));
  EXPECT_NE(r.ExitCode, 0) << r.Output;
}

}  // namespace
}  // namespace kx
