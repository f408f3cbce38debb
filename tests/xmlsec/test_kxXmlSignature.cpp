// The XML signature: signatures made here verify here and with xmlsec1; signatures made by
// xmlsec1 from a template of the same shape read and verify here; the default output shape;
// tampering; both byte orders against the openssl command; method and format errors.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/xmlsec/kxXmlAlgorithms.h>

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/capi/kxCapiApi.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

using namespace xmlsectest;

constexpr const char* X509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
constexpr const char* Base64Binary =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";
// The elements whose Id attribute xmlsec1 is told about.
const std::vector<std::string> XmlsecIds = {"Operation",
                                            "http://schemas.xmlsoap.org/soap/envelope/:Body"};

// A compact picture of an element tree: name[attr=value,...](children), text as #length.
std::string Shape(const IXMLDOMNode& Node) {
  if (Node.nodeType() != NODE_ELEMENT) return "#" + std::to_string(Node.nodeValue().size());
  std::string s = Node.nodeName() + "[";
  IXMLDOMNamedNodeMap attributes = Node.attributes();
  for (long i = 0; i < attributes.length(); ++i) {
    IXMLDOMAttribute a(attributes.item(i));
    s += (i ? "," : "") + a.name() + "=" + a.value();
  }
  s += "](";
  bool first = true;
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling()) {
    s += (first ? "" : ",") + Shape(child);
    first = false;
  }
  return s + ")";
}

IXMLDOMNode SecurityOf(const IXMLDOMDocument& Document) {
  return FindChildElement(FindChildElement(Document.documentElement(), "Header"), "Security");
}

// The Index-th ds:Signature child of Security.
IXMLDOMNode SignatureOf(const IXMLDOMDocument& Document, int Index = 0) {
  for (IXMLDOMNode child = SecurityOf(Document).firstChild(); child; child = child.nextSibling()) {
    if (child.baseName() == "Signature" && Index-- == 0) return child;
  }
  return IXMLDOMNode();
}

template <class TFunc>
void ExpectSoapError(TFunc Func, int32_t Code) {
  try {
    Func();
    ADD_FAILURE() << "no error, expected code " << Code;
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), Code) << e.Message();
  }
}

class XmlSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
  }

  // Signs Text with one signature over References; the signature has an X.509 token key info
  // with the given token id unless TokenId is empty.
  std::string Sign(const std::string& Text, const std::vector<std::string>& References,
                   const std::string& TokenId = "X509-TOKEN1", const std::string& Id = "",
                   const TkxCertificate* Certificate = nullptr) {
    IXMLDOMDocument doc = LoadDocument(Text, Config);
    TkxXmlSignReferenceList refs;
    for (const std::string& uri : References) {
      TkxXmlSignReference* reference = refs.AddReference(uri);
      reference->SetDigestMethod(DigestMethod);
      reference->Transforms().Items(0)->SetAlgorithm(ReferenceC14n);
    }
    std::unique_ptr<TkxXmlSignature> signature =
        TkxXmlSignature::CreateSignatureForMethod(SignatureMethod, refs, Config);
    signature->SetId(Id);
    signature->SetCanonicalizationMethod(C14nMethod);
    if (!TokenId.empty()) {
      auto keyInfo = std::make_unique<TkxXmlX509CertificateKeyInfo>(Config);
      keyInfo->SetTokenURI("#" + TokenId);
      signature->SetKeyInfo(std::move(keyInfo));
    }
    signature->SignDocument(Certificate ? Certificate : Signer, doc);
    return SaveDocument(doc, Config);
  }

  // ReadFrom, every reference digest, then the signature value with the key info's certificate
  // (or Certificate when given).
  void VerifyHere(const std::string& Text, int Index = 0,
                  const TkxCertificate* Certificate = nullptr) {
    IXMLDOMDocument doc = LoadDocument(Text, Config);
    TkxXmlSignReferenceList refs;
    TkxXmlSignatureRSA signature(refs, Config);
    ASSERT_TRUE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc, Index)));
    ASSERT_GT(refs.Count(), 0);
    for (int i = 0; i < refs.Count(); ++i) signature.VerifyReferenceDigest(*refs.Items(i), doc);
    std::unique_ptr<TkxCertificate> fromKeyInfo;
    if (!Certificate) {
      ASSERT_NE(signature.KeyInfo(), nullptr);
      fromKeyInfo = signature.KeyInfo()->GetCertificate(nullptr);
      ASSERT_NE(fromKeyInfo, nullptr);
      EXPECT_EQ(fromKeyInfo->Thumbprint(), Signer->Thumbprint());
    }
    signature.Verify(Certificate ? Certificate : fromKeyInfo.get(), signature.SignedInfoElement());
  }

  // xmlsec1's verdict on the signature (the one NodeXpath selects, when given).
  TCommandResult XmlsecVerify(const std::string& Text, const std::string& NodeXpath = "",
                              const std::string& CertPem = "signer.pem") {
    const std::string dir = ScratchDir("verify");
    WriteFile(dir + "/signed.xml", Text);
    return kxtest::Xmlsec1Verify(
        dir + "/signed.xml",
        {.IdNodes = XmlsecIds, .PubKeyCertPem = Fixture(CertPem), .NodeXpath = NodeXpath});
  }

  TkxXmlSecurityConfig Config;
  std::unique_ptr<TkxCertificateStore> Store;
  const TkxCertificate* Signer = nullptr;
  std::string SignatureMethod = kxalg::RsaSha1;
  std::string DigestMethod = kxalg::DigestSha1;
  std::string C14nMethod = kxalg::ExcC14n;
  std::string ReferenceC14n = kxalg::ExcC14n;  // the transform of each reference
};

TEST_F(XmlSignatureTest, DefaultOutputShape) {
  const std::string signedText = Sign(SecuredEnvelope(), {"#MsgOperation", "#MsgBody"});
  IXMLDOMDocument doc = LoadDocument(signedText, Config);
  const std::string exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
  auto reference = [&](const std::string& uri) {
    return "ds:Reference[URI=" + uri + "](ds:Transforms[](ds:Transform[Algorithm=" + exc +
           "]()),ds:DigestMethod[Algorithm=http://www.w3.org/2000/09/xmldsig#sha1](),"
           "ds:DigestValue[](#28))";
  };
  const std::string expected =
      "wsse:Security[](wsse:BinarySecurityToken[wsu:Id=X509-TOKEN1,ValueType=" +
      std::string(X509v3) + ",EncodingType=" + Base64Binary + "](#" +
      std::to_string(ReplaceAll(Signer->GetEncodedBase64(), "\r", CrMarker).size()) +
      "),ds:Signature[xmlns:ds=http://www.w3.org/2000/09/xmldsig#](ds:SignedInfo[]("
      "ds:CanonicalizationMethod[Algorithm=" +
      exc +
      "](),"
      "ds:SignatureMethod[Algorithm=http://www.w3.org/2000/09/xmldsig#rsa-sha1]()," +
      reference("#MsgOperation") + "," + reference("#MsgBody") +
      "),ds:SignatureValue[](#344),ds:KeyInfo[](wsse:SecurityTokenReference[](wsse:Reference["
      "ValueType=" +
      X509v3 + ",URI=#X509-TOKEN1]()))))";
  EXPECT_EQ(Shape(SecurityOf(doc)), expected);

  // The certificate with CR LF after every 76 characters: in the message text the CR is a
  // character reference, which the loaded DOM holds as a marker.
  IXMLDOMNode token = SecurityOf(doc).firstChild();
  EXPECT_EQ(CrMarkersToCr(token.text()), Signer->GetEncodedBase64());
  EXPECT_EQ(CountOf(signedText, "&#13;\n"), CountOf(Signer->GetEncodedBase64(), "\r\n"));
  const std::string value = GetChildText(SignatureOf(doc), "SignatureValue");
  EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);

  // The message text outside Security is unchanged, the carriage-return reference included.
  EXPECT_NE(signedText.find("first line&#xD;\nsecond"), std::string::npos);
  VerifyHere(signedText);
  const TCommandResult peer = XmlsecVerify(signedText);
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
}

TEST_F(XmlSignatureTest, SampleEnvelopeWithPlainIds) {
  // The workbench's envelope has no Security header: signing it reports the format error.
  ExpectSoapError(
      [&] {
        Sign(SampleEnvelope(), {"#MsgOperation", "#MsgBody"});
      },
      kxsoapmsg::FormatErrorCode);
  std::string text = SampleEnvelope();
  text.replace(text.find("    </soap:Header>"), 0,
               "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/>");
  const std::string signedText = Sign(text, {"#MsgOperation", "#MsgBody"}, "");
  IXMLDOMDocument doc = LoadDocument(signedText, Config);
  TkxXmlSignReferenceList refs;
  TkxXmlSignatureRSA signature(refs, Config);
  ASSERT_TRUE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc)));
  ASSERT_EQ(refs.Count(), 2);
  EXPECT_EQ(refs.Items(0)->DigestValue(), "V63CbrjD0V99VfaT/fFBrgJ8Lbg=");
  EXPECT_EQ(refs.Items(1)->DigestValue(), "+wrqBTfZzXlZ/a3+yTsgMvqWMaA=");
  EXPECT_EQ(signature.KeyInfo(), nullptr);  // no key info: the caller supplies the certificate
  VerifyHere(signedText, 0, Signer);
  const TCommandResult peer = XmlsecVerify(signedText);
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
}

TEST_F(XmlSignatureTest, TamperingIsDetected) {
  const std::string signedText = Sign(SecuredEnvelope(), {"#MsgOperation", "#MsgBody"});
  {
    std::string text = signedText;
    text.replace(text.find("Widget"), 1, "w");
    IXMLDOMDocument doc = LoadDocument(text, Config);
    TkxXmlSignReferenceList refs;
    TkxXmlSignatureRSA signature(refs, Config);
    signature.ReadFrom(SecurityOf(doc), SignatureOf(doc));
    signature.VerifyReferenceDigest(*refs.Items(0), doc);
    ExpectSoapError([&] { signature.VerifyReferenceDigest(*refs.Items(1), doc); },
                    kxsoapmsg::DigestsDifferCode);
    EXPECT_NE(XmlsecVerify(text).ExitCode, 0);
  }
  {
    // One changed character in SignedInfo (the first digest value).
    std::string text = signedText;
    const size_t at = text.find("<ds:DigestValue>") + 16;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    IXMLDOMDocument doc = LoadDocument(text, Config);
    TkxXmlSignReferenceList refs;
    TkxXmlSignatureRSA signature(refs, Config);
    signature.ReadFrom(SecurityOf(doc), SignatureOf(doc));
    try {
      signature.Verify(Signer, signature.SignedInfoElement());
      ADD_FAILURE() << "a changed SignedInfo verified";
    } catch (const EkxCryptError& e) {
      EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), NTE_BAD_SIGNATURE) << e.Message();
    }
  }
}

TEST_F(XmlSignatureTest, BothByteOrdersAgainstOpenssl) {
  const std::string dir = ScratchDir("byteorder");
  kxtest::OpenSslPublicKey(Fixture("signer.pem"), dir + "/pub.pem");
  for (TkxSignatureStyle style : {ssJava, ssDotNet}) {
    Config.SetSignatureStyle(style);
    const std::string signedText = Sign(SecuredEnvelope(), {"#MsgBody"});
    VerifyHere(signedText);
    IXMLDOMDocument doc = LoadDocument(signedText, Config);
    TkxXmlSignReferenceList refs;
    TkxXmlSignatureRSA signature(refs, Config);
    signature.ReadFrom(SecurityOf(doc), SignatureOf(doc));
    TkxByteArray bytes = TkxEncoder::DecodeTextToBytes(signature.SignatureValue(), cmBase64);
    if (style == ssDotNet) bytes = ReverseBytes(bytes);  // back to PKCS #1 order
    const TkxByteArray octets = signature.CanonicalSignedInfo(signature.SignedInfoElement());
    WriteFile(dir + "/sig.bin", std::string(bytes.begin(), bytes.end()));
    WriteFile(dir + "/signedinfo.bin", std::string(octets.begin(), octets.end()));
    const TCommandResult r =
        kxtest::OpenSsl({"dgst", "-sha1", "-verify", dir + "/pub.pem", "-signature",
                         dir + "/sig.bin", dir + "/signedinfo.bin"},
                        {.MergeError = true});
    EXPECT_EQ(r.ExitCode, 0) << "style " << style << ": " << r.Output;
    // xmlsec1 reads the big-endian (Java) order only.
    EXPECT_EQ(XmlsecVerify(signedText).ExitCode == 0, style == ssJava);
  }
}

TEST_F(XmlSignatureTest, SignatureValueLengthFollowsKeySize) {
  auto small = LoadStore("small.p12");
  const std::string signedText =
      Sign(SecuredEnvelope(), {"#MsgBody"}, "X509-S", "", &KeyCertificate(*small));
  IXMLDOMDocument doc = LoadDocument(signedText, Config);
  EXPECT_EQ(GetChildText(SignatureOf(doc), "SignatureValue").size(), 172u);
  const TCommandResult peer = XmlsecVerify(signedText, "", "small.pem");
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
}

TEST_F(XmlSignatureTest, TwoSignaturesLeaveTheirTokensInReverseOrder) {
  std::string text = Sign(SecuredEnvelope(), {"#MsgBody"}, "X509-FIRST", "sig-1");
  text = Sign(text, {"#MsgOperation"}, "X509-SECOND", "sig-2");
  IXMLDOMDocument doc = LoadDocument(text, Config);
  std::vector<std::string> children;
  for (IXMLDOMNode child = SecurityOf(doc).firstChild(); child; child = child.nextSibling()) {
    IXMLDOMElement e(child);
    children.push_back(e.nodeName() + ":" + e.getAttribute("wsu:Id") + e.getAttribute("Id"));
  }
  const std::vector<std::string> expected = {"wsse:BinarySecurityToken:X509-SECOND",
                                             "wsse:BinarySecurityToken:X509-FIRST",
                                             "ds:Signature:sig-1", "ds:Signature:sig-2"};
  EXPECT_EQ(children, expected);
  VerifyHere(text, 0);
  VerifyHere(text, 1);
  for (int i = 1; i <= 2; ++i) {
    const TCommandResult peer =
        XmlsecVerify(text, "(//*[local-name()='Signature'])[" + std::to_string(i) + "]");
    EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
  }
}

TEST_F(XmlSignatureTest, CanonicalizationWithComments) {
  C14nMethod = kxalg::ExcC14nWithComments;
  const std::string signedText = Sign(SecuredEnvelope(), {"#MsgBody"});
  EXPECT_NE(signedText.find("Algorithm=\"" + std::string(kxalg::ExcC14nWithComments) + "\""),
            std::string::npos);
  VerifyHere(signedText);
  const TCommandResult peer = XmlsecVerify(signedText);
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;

  C14nMethod = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  ExpectSoapError([&] { Sign(SecuredEnvelope(), {"#MsgBody"}); },
                  kxsoapmsg::TransformNotSupportedCode);
}

TEST_F(XmlSignatureTest, Sha256ByConfiguration) {
  Config.HashAlgorithms().AddAlgorithm("sha256", 0x800C);
  SignatureMethod = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
  DigestMethod = "http://www.w3.org/2001/04/xmlenc#sha256";
  const std::string signedText = Sign(SecuredEnvelope(), {"#MsgOperation", "#MsgBody"});
  IXMLDOMDocument doc = LoadDocument(signedText, Config);
  EXPECT_EQ(
      GetChildText(FindChildElement(FindChildElement(SignatureOf(doc), "SignedInfo"), "Reference"),
                   "DigestValue")
          .size(),
      44u);  // 32 bytes
  VerifyHere(signedText);
  const TCommandResult peer = XmlsecVerify(signedText);
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
}

TEST_F(XmlSignatureTest, ErrorsOfMethodsDocumentsAndCertificates) {
  TkxXmlSignReferenceList refs;
  ExpectSoapError(
      [&] {
        TkxXmlSignature::CreateSignatureForMethod("http://www.w3.org/2000/09/xmldsig#hmac-sha1",
                                                  refs, Config);
      },
      kxsoapmsg::SignatureMethodNotSupportedCode);
  ExpectSoapError([&] { Sign(SecuredEnvelope(), {"#NoSuchId"}); }, kxsoapmsg::DataNotFoundCode);
  ExpectSoapError([&] { Sign("<a:Envelope xmlns:a=\"urn:a\"><a:Body/></a:Envelope>", {"#x"}); },
                  kxsoapmsg::FormatErrorCode);
  ExpectSoapError(
      [&] {
        IXMLDOMDocument doc = LoadDocument(SecuredEnvelope(), Config);
        refs.AddReference("#MsgBody");
        TkxXmlSignatureRSA(refs, Config).SignDocument(nullptr, doc);
      },
      kxsoapmsg::CertificateRequiredCode);

  IXMLDOMDocument doc = LoadDocument(Sign(SecuredEnvelope(), {"#MsgBody"}), Config);
  TkxXmlSignatureRSA signature(refs, Config);
  ExpectSoapError([&] { signature.ReadFrom(IXMLDOMNode(), SignatureOf(doc)); },
                  kxsoapmsg::FormatErrorCode);
  ExpectSoapError(
      [&] { signature.ReadFrom(SecurityOf(doc), FindChildElement(SignatureOf(doc), "KeyInfo")); },
      kxsoapmsg::FormatErrorCode);
  ASSERT_TRUE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc)));
  ExpectSoapError([&] { signature.Verify(nullptr, signature.SignedInfoElement()); },
                  kxsoapmsg::CertificateRequiredCode);
  signature.SetSignatureValue("");
  ExpectSoapError([&] { signature.Verify(Signer, signature.SignedInfoElement()); },
                  kxsoapmsg::FormatErrorCode);
}

// Templates of the default shape, signed by xmlsec1: a binary security token holding the
// signer's certificate, a key info referring to it, and the references the case names.
class XmlsecSignedTemplateTest : public XmlSignatureTest {
 protected:
  // The template uses C14nMethod for SignedInfo and ReferenceC14n for the references;
  // SignedInfoExtra is put first in SignedInfo.
  std::string SignWithXmlsec(const std::string& C14nExtra, const std::string& ReferenceExtra,
                             const char* SigMethod, const char* Digest,
                             const std::string& Envelope = SecuredEnvelope(),
                             const std::string& SignedInfoExtra = "") {
    const std::string token = ReplaceAll(Signer->GetEncodedBase64(), "\r\n", "\n");
    auto reference = [&](const char* uri) {
      return std::string("<ds:Reference URI=\"") + uri +
             "\"><ds:Transforms><ds:Transform Algorithm=\"" + ReferenceC14n + "\">" +
             ReferenceExtra + "</ds:Transform></ds:Transforms><ds:DigestMethod Algorithm=\"" +
             Digest + "\"/><ds:DigestValue/></ds:Reference>";
    };
    std::string text = Envelope;
    const std::string signatureTemplate =
        "<wsse:BinarySecurityToken wsu:Id=\"X509-T\" ValueType=\"" + std::string(X509v3) +
        "\" EncodingType=\"" + Base64Binary + "\">" + token +
        "</wsse:BinarySecurityToken><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
        "Id=\"SIG-T\"><ds:SignedInfo>" +
        SignedInfoExtra +
        "<ds:CanonicalizationMethod "
        "Algorithm=\"" +
        C14nMethod + "\">" + C14nExtra +
        "</ds:CanonicalizationMethod><ds:SignatureMethod Algorithm=\"" + SigMethod + "\"/>" +
        reference("#MsgOperation") + reference("#MsgBody") +
        "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><wsse:SecurityTokenReference>"
        "<wsse:Reference ValueType=\"" +
        X509v3 +
        "\" URI=\"#X509-T\"/>"
        "</wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature>";
    text.replace(text.find("</wsse:Security>"), 0, signatureTemplate);
    const std::string dir = ScratchDir("xmlsec-sign");
    WriteFile(dir + "/template.xml", text);
    const TCommandResult r = kxtest::Xmlsec1Sign(
        dir + "/template.xml", {.IdNodes = XmlsecIds,
                                .PrivKeyPem = Fixture("signer.key") + "," + Fixture("signer.pem"),
                                .OutputFile = dir + "/signed.xml"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return ReadFile(dir + "/signed.xml");
  }
};

TEST_F(XmlsecSignedTemplateTest, ReadAndVerifyHere) {
  const std::string inclusive =
      "<ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" "
      "PrefixList=\"wsse soapenv\"/>";
  struct Row {
    const char* Name;
    std::string C14nExtra, ReferenceExtra;
    const char* SigMethod;
    const char* Digest;
  };
  const Row rows[] = {
      {"plain", "", "", kxalg::RsaSha1, kxalg::DigestSha1},
      {"inclusive prefixes", inclusive, inclusive, kxalg::RsaSha1, kxalg::DigestSha1},
      {"sha256", "", "", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
       "http://www.w3.org/2001/04/xmlenc#sha256"},
  };
  Config.HashAlgorithms().AddAlgorithm("sha256", 0x800C);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::string signedText =
        SignWithXmlsec(row.C14nExtra, row.ReferenceExtra, row.SigMethod, row.Digest);
    VerifyHere(signedText);

    IXMLDOMDocument doc = LoadDocument(signedText, Config);
    TkxXmlSignReferenceList refs;
    TkxXmlSignatureRSA signature(refs, Config);
    ASSERT_TRUE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc)));
    EXPECT_EQ(signature.Id(), "SIG-T");
    EXPECT_EQ(signature.SignatureMethod(), row.SigMethod);
    EXPECT_EQ(signature.CanonicalizationParameters(), row.C14nExtra.empty() ? "" : "wsse soapenv");
    ASSERT_EQ(refs.Count(), 2);
    EXPECT_EQ(refs.Items(1)->URI(), "#MsgBody");
    EXPECT_EQ(refs.Items(1)->DigestMethod(), row.Digest);
    EXPECT_EQ(refs.Items(1)->Transforms().Items(0)->Parameters(),
              row.C14nExtra.empty() ? "" : "wsse soapenv");
    ASSERT_NE(dynamic_cast<TkxXmlX509CertificateKeyInfo*>(signature.KeyInfo()), nullptr);

    // xmlsec1 breaks SignatureValue into lines; received with carriage-return references
    // (read as CR characters, which the Base64 decoder skips) it still verifies.
    const size_t start = signedText.find("<ds:SignatureValue>");
    const size_t end = signedText.find("</ds:SignatureValue>");
    ASSERT_NE(signedText.find('\n', start), std::string::npos);
    std::string value = signedText.substr(start, end - start);
    value = ReplaceAll(value, "\n", "&#13;\n");
    VerifyHere(signedText.substr(0, start) + value + signedText.substr(end));
  }
}

// Comments in the signed element: a bare-name reference ("#Id") selects the element's nodes
// without comments, so even a canonicalization with comments leaves them out of the digest,
// here as in xmlsec1. SignedInfo is canonicalized as the element itself, comments included.
std::string CommentedEnvelope(const std::string& Comment = " priority: normal ") {
  return ReplaceAll(SecuredEnvelope(), "<m:Item qty", "<!--" + Comment + "--><m:Item qty");
}

std::string ReferenceDigest(const std::string& Text, const TkxXmlSecurityConfig& Config) {
  IXMLDOMDocument doc = LoadDocument(Text, Config);
  return GetChildText(
      FindChildElement(FindChildElement(SignatureOf(doc), "SignedInfo"), "Reference"),
      "DigestValue");
}

TEST_F(XmlsecSignedTemplateTest, ReferenceWithCommentsSignedByXmlsecVerifiesHere) {
  ReferenceC14n = kxalg::ExcC14nWithComments;
  const std::string signedText =
      SignWithXmlsec("", "", kxalg::RsaSha1, kxalg::DigestSha1, CommentedEnvelope());
  ASSERT_NE(signedText.find("<!-- priority: normal -->"), std::string::npos);
  VerifyHere(signedText);
  // Only the comment changed: the digest does not cover it, for either side.
  const std::string otherComment = ReplaceAll(signedText, "priority: normal", "priority: urgent");
  VerifyHere(otherComment);
  const TCommandResult peer = XmlsecVerify(otherComment);
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
}

TEST_F(XmlSignatureTest, ReferenceWithCommentsSignedHereVerifiesWithXmlsec) {
  ReferenceC14n = kxalg::ExcC14nWithComments;
  const std::string signedText = Sign(CommentedEnvelope(), {"#MsgBody"});
  ASSERT_NE(signedText.find(std::string("Transform Algorithm=\"") + kxalg::ExcC14nWithComments),
            std::string::npos);
  VerifyHere(signedText);
  const TCommandResult peer = XmlsecVerify(signedText);
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
  // The digest is that of the element without its comment, and another comment text (or none)
  // leaves it as it is.
  const std::string digest = ReferenceDigest(signedText, Config);
  EXPECT_EQ(ReferenceDigest(Sign(CommentedEnvelope(" priority: urgent "), {"#MsgBody"}), Config),
            digest);
  ReferenceC14n = kxalg::ExcC14n;
  EXPECT_EQ(ReferenceDigest(Sign(SecuredEnvelope(), {"#MsgBody"}), Config), digest);
  // XPointer references are not resolved.
  ExpectSoapError([&] { Sign(CommentedEnvelope(), {"#xpointer(id('MsgBody'))"}); },
                  kxsoapmsg::DataNotFoundCode);
}

TEST_F(XmlsecSignedTemplateTest, SignedInfoWithCommentsKeepsItsComment) {
  C14nMethod = kxalg::ExcC14nWithComments;
  const std::string signedText = SignWithXmlsec("", "", kxalg::RsaSha1, kxalg::DigestSha1,
                                                SecuredEnvelope(), "<!-- signed info note -->");
  VerifyHere(signedText);
  const std::string changed = ReplaceAll(signedText, "signed info note", "signed info edit");
  IXMLDOMDocument doc = LoadDocument(changed, Config);
  TkxXmlSignReferenceList refs;
  TkxXmlSignatureRSA signature(refs, Config);
  ASSERT_TRUE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc)));
  for (int i = 0; i < refs.Count(); ++i) signature.VerifyReferenceDigest(*refs.Items(i), doc);
  try {
    signature.Verify(Signer, signature.SignedInfoElement());
    ADD_FAILURE() << "a changed SignedInfo comment verified";
  } catch (const EkxCryptError& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), NTE_BAD_SIGNATURE) << e.Message();
  }
  EXPECT_NE(XmlsecVerify(changed).ExitCode, 0);
}

// The RSA PKCS #1 v1.5 methods with SHA-2, each with the digest of the same hash, signed here
// with the default configuration (whose hash list names md2, md5 and sha1 only) and with that
// list emptied, then verified here, by xmlsec1, and with the signature bytes by `openssl dgst`.
// The .NET byte order keeps verifying here.
struct Sha2Row {
  const char* SignatureMethod;
  const char* DigestMethod;
  const char* Openssl;  // digest option of `openssl dgst`
  size_t DigestBase64;
};
constexpr Sha2Row Sha2Rows[] = {
    {kxalg::RsaSha224, kxalg::DigestSha224, "-sha224", 40},
    {kxalg::RsaSha256, kxalg::DigestSha256, "-sha256", 44},
    {kxalg::RsaSha384, kxalg::DigestSha384, "-sha384", 64},
    {kxalg::RsaSha512, kxalg::DigestSha512, "-sha512", 88},
};

TEST_F(XmlSignatureTest, Sha2MethodsWithoutConfigurationHereXmlsecAndOpenssl) {
  const std::string dir = ScratchDir("sha2");
  kxtest::OpenSslPublicKey(Fixture("signer.pem"), dir + "/pub.pem");
  for (bool emptied : {false, true}) {
    if (emptied) Config.HashAlgorithms().Clear();
    for (const Sha2Row& row : Sha2Rows) {
      SCOPED_TRACE(std::string(row.SignatureMethod) + (emptied ? " (no hash list)" : ""));
      Config.SetSignatureStyle(ssJava);
      SignatureMethod = row.SignatureMethod;
      DigestMethod = row.DigestMethod;
      const std::string signedText = Sign(SecuredEnvelope(), {"#MsgOperation", "#MsgBody"});
      IXMLDOMDocument doc = LoadDocument(signedText, Config);
      IXMLDOMNode signedInfo = FindChildElement(SignatureOf(doc), "SignedInfo");
      EXPECT_EQ(GetAttributeValue(FindChildElement(signedInfo, "SignatureMethod"), "Algorithm"),
                row.SignatureMethod);
      EXPECT_EQ(GetChildText(FindChildElement(signedInfo, "Reference"), "DigestValue").size(),
                row.DigestBase64);
      VerifyHere(signedText);
      const TCommandResult peer = XmlsecVerify(signedText);
      EXPECT_EQ(peer.ExitCode, 0) << peer.Output;

      TkxXmlSignReferenceList refs;
      TkxXmlSignatureRSA signature(refs, Config);
      ASSERT_TRUE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc)));
      const TkxByteArray bytes =
          TkxEncoder::DecodeTextToBytes(signature.SignatureValue(), cmBase64);
      const TkxByteArray octets = signature.CanonicalSignedInfo(signature.SignedInfoElement());
      WriteFile(dir + "/sig.bin", std::string(bytes.begin(), bytes.end()));
      WriteFile(dir + "/signedinfo.bin", std::string(octets.begin(), octets.end()));
      const TCommandResult r =
          kxtest::OpenSsl({"dgst", row.Openssl, "-verify", dir + "/pub.pem", "-signature",
                           dir + "/sig.bin", dir + "/signedinfo.bin"},
                          {.MergeError = true});
      EXPECT_EQ(r.ExitCode, 0) << r.Output;

      Config.SetSignatureStyle(ssDotNet);
      VerifyHere(Sign(SecuredEnvelope(), {"#MsgBody"}));
    }
  }
}

// Method URIs are matched exactly: one that merely contains "rsa" or a known method's text,
// a digest URI, and every known method that is not implemented yet are refused with -48, and a
// signature read with such a method is not supported. Verification refuses before the
// provider is asked (a provider that does not exist would fail the first call).
TEST_F(XmlSignatureTest, UnknownAndUnimplementedMethodsAreRefused) {
  std::vector<std::string> refused = {"urn:x:rsa",
                                      "http://www.w3.org/2000/09/xmldsig#rsa-sha1x",
                                      "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256-bogus",
                                      "http://www.w3.org/2001/04/xmldsig-more#RSA-SHA256",
                                      "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p",
                                      kxalg::DigestSha256,
                                      ""};
  for (const TkxXmlAlgorithm& row : XmlAlgorithms()) {
    if (row.Kind == TkxAlgorithmKind::akSignature && !row.Implemented)
      refused.emplace_back(row.Uri);
  }
  TkxXmlSignReferenceList refs;
  for (const std::string& method : refused) {
    SCOPED_TRACE(method);
    ExpectSoapError([&] { TkxXmlSignature::CreateSignatureForMethod(method, refs, Config); },
                    kxsoapmsg::SignatureMethodNotSupportedCode);
    EXPECT_FALSE(TkxXmlSignatureRSA(refs, Config).SupportsMethod(method));
  }

  const std::string signedText = Sign(SecuredEnvelope(), {"#MsgBody"});
  const std::string bogus = ReplaceAll(signedText, kxalg::RsaSha1, "urn:x:rsa-sha1");
  IXMLDOMDocument doc = LoadDocument(bogus, Config);
  TkxXmlSignatureRSA signature(refs, Config);
  EXPECT_FALSE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc)));
  Config.SetCSP("No Such Provider");
  ExpectSoapError([&] { signature.Verify(Signer, signature.SignedInfoElement()); },
                  kxsoapmsg::SignatureMethodNotSupportedCode);
  IXMLDOMDocument fresh = LoadDocument(SecuredEnvelope(), Config);
  TkxXmlSignatureRSA signer(refs, Config);
  signer.SetSignatureMethod("urn:x:rsa");
  refs.Clear();
  refs.AddReference("#MsgBody")->SetDigestMethod(kxalg::DigestSha1);
  Config.SetCSP("");
  ExpectSoapError([&] { signer.SignDocument(Signer, fresh); },
                  kxsoapmsg::SignatureMethodNotSupportedCode);
}

// xmlsec1 signs templates with the SHA-2 methods; they verify here with the default
// configuration, nothing added to its hash list.
TEST_F(XmlsecSignedTemplateTest, Sha2SignedByXmlsecVerifyWithoutConfiguration) {
  for (const Sha2Row& row : Sha2Rows) {
    SCOPED_TRACE(row.SignatureMethod);
    const std::string signedText = SignWithXmlsec("", "", row.SignatureMethod, row.DigestMethod);
    VerifyHere(signedText);
    const std::string tampered = ReplaceAll(signedText, "Widget &amp; bolt", "Widget &amp; nut");
    ASSERT_NE(tampered, signedText);
    IXMLDOMDocument doc = LoadDocument(tampered, Config);
    TkxXmlSignReferenceList refs;
    TkxXmlSignatureRSA signature(refs, Config);
    ASSERT_TRUE(signature.ReadFrom(SecurityOf(doc), SignatureOf(doc)));
    ExpectSoapError([&] { signature.VerifyReferenceDigest(*refs.Items(1), doc); },
                    kxsoapmsg::DigestsDifferCode);
  }
}

}  // namespace
}  // namespace kx
