// RSASSA-PSS and ECDSA XML signatures: ECDSA made here verifies with xmlsec1 and xmlsec1's
// verifies here on each curve; PSS values (fixed methods and rsa-pss with RSAPSSParams) are
// checked against `openssl dgst` over the canonical SignedInfo both ways; key types that do not
// fit the method are refused; the SOAP message signs and verifies with an EC key.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/xmlsec/kxXmlAlgorithms.h>

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kx {
namespace {

using namespace xmlsectest;

constexpr const char* EcdsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
constexpr const char* EcdsaSha384 = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384";
constexpr const char* EcdsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512";
constexpr const char* PssSha256 = "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1";
constexpr const char* PssSha384 = "http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1";
constexpr const char* PssSha512 = "http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1";
constexpr const char* RsaPss = "http://www.w3.org/2007/05/xmldsig-more#rsa-pss";
constexpr const char* X509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
constexpr const char* Base64Binary =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";
const std::vector<std::string> XmlsecIds = {"Operation",
                                            "http://schemas.xmlsoap.org/soap/envelope/:Body"};

std::string EcFixture(const std::string& Name) { return kxtest::Fixture("ec", Name); }

IXMLDOMNode SecurityOf(const IXMLDOMDocument& Document) {
  return FindChildElement(FindChildElement(Document.documentElement(), "Header"), "Security");
}
IXMLDOMNode SignatureOf(const IXMLDOMDocument& Document) {
  return FindChildElement(SecurityOf(Document), "Signature");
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

std::string ReplaceRegex(const std::string& Text, const std::string& Pattern,
                         const std::string& With) {
  const std::string result = std::regex_replace(Text, std::regex(Pattern), With);
  EXPECT_NE(result, Text) << Pattern;
  return result;
}

// Text with its SignatureValue replaced by Base64.
std::string WithSignatureValue(const std::string& Text, const std::string& Base64) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(Text, match, std::regex("<[A-Za-z0-9]+:SignatureValue>([^<]*)</")));
  std::string result = Text;
  return result.replace(static_cast<size_t>(match.position(1)),
                        static_cast<size_t>(match.length(1)), Base64);
}

struct TCurve {
  const char* Name;  // the fixture's stem
  const char* Method;
  size_t ValueLength;  // r || s, each as long as the curve order
};
constexpr TCurve Curves[] = {
    {"p256", EcdsaSha256, 64}, {"p384", EcdsaSha384, 96}, {"p521", EcdsaSha512, 132}};

class XmlPssEcdsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RsaStore = LoadStore("signer.p12");
    Rsa = &KeyCertificate(*RsaStore);
    for (const TCurve& curve : Curves) {
      auto store = std::make_unique<TkxCertificateStore>();
      store->ImportFromFile(EcFixture(std::string(curve.Name) + ".p12"), "kx-ec");
      EcStores.push_back(std::move(store));
    }
  }
  const TkxCertificate& Ec(size_t Index) { return KeyCertificate(*EcStores[Index]); }

  // SecuredEnvelope signed over its body (SHA-256 digest) with Method, an X.509 token key info.
  std::string Sign(const std::string& Method, const TkxCertificate& Certificate) {
    IXMLDOMDocument doc = LoadDocument(SecuredEnvelope(), Config);
    TkxXmlSignReferenceList refs;
    refs.AddReference("#MsgBody")->SetDigestMethod(kxalg::DigestSha256);
    std::unique_ptr<TkxXmlSignature> signature =
        TkxXmlSignature::CreateSignatureForMethod(Method, refs, Config);
    auto keyInfo = std::make_unique<TkxXmlX509CertificateKeyInfo>(Config);
    keyInfo->SetTokenURI("#X509-TOKEN1");
    signature->SetKeyInfo(std::move(keyInfo));
    signature->SignDocument(&Certificate, doc);
    return SaveDocument(doc, Config);
  }

  // Reads the signature as the receiver does (class by method), for Check on it and its document.
  template <class TCheck>
  void Read(const std::string& Text, TCheck Check) {
    IXMLDOMDocument doc = LoadDocument(Text, Config);
    const std::string method = GetAttributeValue(
        FindChildElement(FindChildElement(SignatureOf(doc), "SignedInfo"), "SignatureMethod"),
        "Algorithm");
    TkxXmlSignReferenceList refs;
    std::unique_ptr<TkxXmlSignature> signature =
        TkxXmlSignature::CreateSignatureForMethod(method, refs, Config);
    ASSERT_TRUE(signature->ReadFrom(SecurityOf(doc), SignatureOf(doc)));
    Check(*signature, doc);
  }

  // Every digest, then the value with the key info's certificate (or Certificate).
  void VerifyHere(const std::string& Text, const TkxCertificate* Certificate = nullptr) {
    Read(Text, [&](TkxXmlSignature& Signature, const IXMLDOMDocument& Doc) {
      for (int i = 0; i < Signature.References().Count(); ++i)
        Signature.VerifyReferenceDigest(*Signature.References().Items(i), Doc);
      std::unique_ptr<TkxCertificate> fromKeyInfo;
      if (!Certificate) {
        ASSERT_NE(Signature.KeyInfo(), nullptr);
        fromKeyInfo = Signature.KeyInfo()->GetCertificate(nullptr);
        ASSERT_NE(fromKeyInfo, nullptr);
      }
      Signature.Verify(Certificate ? Certificate : fromKeyInfo.get(),
                       Signature.SignedInfoElement());
    });
  }

  // The canonical SignedInfo octets and the signature value's bytes of a signed text.
  std::pair<std::string, std::string> SignedParts(const std::string& Text) {
    std::pair<std::string, std::string> parts;
    Read(Text, [&](TkxXmlSignature& Signature, const IXMLDOMDocument&) {
      const TkxByteArray octets = Signature.CanonicalSignedInfo(Signature.SignedInfoElement());
      const TkxByteArray value =
          TkxEncoder::DecodeTextToBytes(Signature.SignatureValue(), cmBase64);
      parts = {std::string(octets.begin(), octets.end()), std::string(value.begin(), value.end())};
    });
    return parts;
  }

  TCommandResult XmlsecVerify(const std::string& Text, const std::string& CertPem) {
    const std::string dir = ScratchDir("ec-verify");
    WriteFile(dir + "/signed.xml", Text);
    return kxtest::Xmlsec1Verify(dir + "/signed.xml",
                                 {.IdNodes = XmlsecIds, .PubKeyCertPem = CertPem});
  }

  // `openssl dgst` with PSS options over Data: verifies Signature with the signer's public key
  // (Signature given) or signs (Signature empty; the value is returned in Output).
  TCommandResult OpensslPss(const std::string& Data, const std::string& Signature,
                            const std::string& Digest, const std::string& MgfDigest,
                            const std::string& Salt) {
    const std::string dir = ScratchDir("pss");
    WriteFile(dir + "/data.bin", Data);
    std::vector<std::string> args = {"dgst",    "-" + Digest,
                                     "-sigopt", "rsa_padding_mode:pss",
                                     "-sigopt", "rsa_pss_saltlen:" + Salt,
                                     "-sigopt", "rsa_mgf1_md:" + MgfDigest};
    if (Signature.empty()) {
      args.insert(args.end(),
                  {"-sign", Fixture("signer.key"), "-out", dir + "/sig.bin", dir + "/data.bin"});
    } else {
      kxtest::OpenSslPublicKey(Fixture("signer.pem"), dir + "/pub.pem");
      WriteFile(dir + "/sig.bin", Signature);
      args.insert(args.end(),
                  {"-verify", dir + "/pub.pem", "-signature", dir + "/sig.bin", dir + "/data.bin"});
    }
    TCommandResult r = kxtest::OpenSsl(args, {.MergeError = true});
    if (Signature.empty() && r.ExitCode == 0) r.Output = ReadFile(dir + "/sig.bin");
    return r;
  }

  TkxXmlSecurityConfig Config;
  std::unique_ptr<TkxCertificateStore> RsaStore;
  std::vector<std::unique_ptr<TkxCertificateStore>> EcStores;
  const TkxCertificate* Rsa = nullptr;
};

// ECDSA on each curve, in both signature styles: r || s as long as the curve order says,
// verified here and by xmlsec1; a changed body or value is refused.
TEST_F(XmlPssEcdsaTest, EcdsaSignedHereVerifiesHereAndWithXmlsec) {
  for (size_t i = 0; i < std::size(Curves); ++i) {
    for (TkxSignatureStyle style : {ssJava, ssDotNet}) {
      SCOPED_TRACE(std::string(Curves[i].Method) + (style == ssJava ? " java" : " dotnet"));
      Config.SetSignatureStyle(style);
      const std::string text = Sign(Curves[i].Method, Ec(i));
      EXPECT_EQ(SignedParts(text).second.size(), Curves[i].ValueLength);
      VerifyHere(text);
      const TCommandResult r = XmlsecVerify(text, EcFixture(std::string(Curves[i].Name) + ".pem"));
      EXPECT_EQ(r.ExitCode, 0) << r.Output;

      const std::string tampered = ReplaceRegex(text, "Widget", "Gadget");
      ExpectSoapError([&] { VerifyHere(tampered); }, kxsoapmsg::DigestsDifferCode);
      std::string value = SignedParts(text).second;
      value[value.size() / 4] ^= 0x01;  // inside r
      const TkxByteArray bytes(value.begin(), value.end());
      const std::string forged =
          WithSignatureValue(text, TkxEncoder::EncodeBytesSingleLine(bytes, cmBase64));
      EXPECT_THROW(VerifyHere(forged), EkxCryptError);
    }
  }
}

// xmlsec1 signs ECDSA templates with each curve's key; they verify here.
TEST_F(XmlPssEcdsaTest, EcdsaSignedByXmlsecVerifiesHere) {
  for (size_t i = 0; i < std::size(Curves); ++i) {
    SCOPED_TRACE(Curves[i].Method);
    const std::string token = ReplaceAll(Ec(i).GetEncodedBase64(), "\r\n", "\n");
    std::string text = SecuredEnvelope();
    text.replace(
        text.find("</wsse:Security>"), 0,
        "<wsse:BinarySecurityToken wsu:Id=\"X509-T\" ValueType=\"" + std::string(X509v3) +
            "\" EncodingType=\"" + Base64Binary + "\">" + token +
            "</wsse:BinarySecurityToken><ds:Signature "
            "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
            "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" +
            kxalg::ExcC14n + "\"/><ds:SignatureMethod Algorithm=\"" + Curves[i].Method +
            "\"/><ds:Reference URI=\"#MsgBody\"><ds:Transforms><ds:Transform Algorithm=\"" +
            kxalg::ExcC14n + "\"/></ds:Transforms><ds:DigestMethod Algorithm=\"" +
            kxalg::DigestSha256 +
            "\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo>"
            "<wsse:SecurityTokenReference><wsse:Reference ValueType=\"" +
            X509v3 +
            "\" URI=\"#X509-T\"/></wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature>");
    const std::string dir = ScratchDir("ec-xmlsec-sign");
    WriteFile(dir + "/template.xml", text);
    const std::string stem = EcFixture(Curves[i].Name);
    const TCommandResult r = kxtest::Xmlsec1Sign(dir + "/template.xml",
                                                 {.IdNodes = XmlsecIds,
                                                  .PrivKeyPem = stem + ".key.pem," + stem + ".pem",
                                                  .OutputFile = dir + "/signed.xml"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::string signedText = ReadFile(dir + "/signed.xml");
    VerifyHere(signedText);
    ExpectSoapError([&] { VerifyHere(ReplaceRegex(signedText, "Widget", "Gadget")); },
                    kxsoapmsg::DigestsDifferCode);
  }
}

// The fixed PSS methods: the value is big-endian in both signature styles and openssl verifies
// it over our canonical SignedInfo (MGF1 with the same hash, salt as long as the hash); openssl's
// value put into the message verifies here, and one with another salt length does not.
TEST_F(XmlPssEcdsaTest, PssFixedMethodsAgainstOpenssl) {
  struct Row {
    const char* Method;
    const char* Digest;
    const char* Salt;
  };
  constexpr Row rows[] = {
      {PssSha256, "sha256", "32"}, {PssSha384, "sha384", "48"}, {PssSha512, "sha512", "64"}};
  for (const Row& row : rows) {
    for (TkxSignatureStyle style : {ssJava, ssDotNet}) {
      SCOPED_TRACE(std::string(row.Method) + (style == ssJava ? " java" : " dotnet"));
      Config.SetSignatureStyle(style);
      const std::string text = Sign(row.Method, *Rsa);
      VerifyHere(text);
      const auto [octets, value] = SignedParts(text);
      EXPECT_EQ(value.size(), 256u);
      TCommandResult r = OpensslPss(octets, value, row.Digest, row.Digest, "digest");
      EXPECT_EQ(r.ExitCode, 0) << r.Output;

      r = OpensslPss(octets, "", row.Digest, row.Digest, "digest");
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      const TkxByteArray theirs(r.Output.begin(), r.Output.end());
      VerifyHere(WithSignatureValue(text, TkxEncoder::EncodeBytesSingleLine(theirs, cmBase64)));
      r = OpensslPss(octets, "", row.Digest, row.Digest, "20");
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      const TkxByteArray shortSalt(r.Output.begin(), r.Output.end());
      EXPECT_THROW(VerifyHere(WithSignatureValue(
                       text, TkxEncoder::EncodeBytesSingleLine(shortSalt, cmBase64))),
                   EkxCryptError);
    }
  }
}

// rsa-pss takes its digest, MGF1 digest, salt length and trailer field from RSAPSSParams, each
// with its default when absent (no RSAPSSParams at all: SHA-256, MGF1-SHA-256, salt 32). The
// message is signed by openssl with the parameters over the SignedInfo that names them.
TEST_F(XmlPssEcdsaTest, ParameterizedRsaPssReadsItsParameters) {
  const std::string ds = "http://www.w3.org/2000/09/xmldsig#";
  auto digest = [&](const char* Uri) {
    return std::string("<ds:DigestMethod Algorithm=\"") + Uri + "\"/>";
  };
  auto mgf = [&](const std::string& Inner,
                 const std::string& Algorithm = "http://www.w3.org/2007/05/xmldsig-more#MGF1") {
    return "<pss:MaskGenerationFunction Algorithm=\"" + Algorithm + "\">" + Inner +
           "</pss:MaskGenerationFunction>";
  };
  struct Row {
    std::string Params;  // the RSAPSSParams content; "-" for no RSAPSSParams
    const char* Digest;  // what openssl signs with
    const char* MgfDigest;
    const char* Salt;
    int32_t Code;  // 0: verifies; 1: the provider refuses the value; else the message error
  };
  const std::vector<Row> rows = {
      {"-", "sha256", "sha256", "32", 0},
      {"", "sha256", "sha256", "32", 0},
      {digest(kxalg::DigestSha256) + mgf(digest(kxalg::DigestSha256)) +
           "<pss:SaltLength>32</pss:SaltLength><pss:TrailerField>1</pss:TrailerField>",
       "sha256", "sha256", "32", 0},
      {digest(kxalg::DigestSha512) + mgf(digest(kxalg::DigestSha256)) +
           "<pss:SaltLength>20</pss:SaltLength>",
       "sha512", "sha256", "20", 0},
      {digest(kxalg::DigestSha384), "sha384", "sha256", "48", 0},
      {digest(kxalg::DigestSha384) + mgf(""), "sha384", "sha256", "48", 0},
      {digest(kxalg::DigestSha256) + "<pss:SaltLength>0</pss:SaltLength>", "sha256", "sha256", "0",
       0},
      // Parameters that differ from the value's.
      {digest(kxalg::DigestSha256) + "<pss:SaltLength>20</pss:SaltLength>", "sha256", "sha256",
       "32", 1},
      {digest(kxalg::DigestSha512), "sha512", "sha512", "64", 1},
      // Parameters not supported or not well formed.
      {digest("http://www.w3.org/2001/04/xmldsig-more#md5"), "sha256", "sha256", "32",
       kxsoapmsg::SignatureMethodNotSupportedCode},
      {mgf("", "urn:x:mgf2"), "sha256", "sha256", "32", kxsoapmsg::SignatureMethodNotSupportedCode},
      {"<pss:SaltLength>-1</pss:SaltLength>", "sha256", "sha256", "32", kxsoapmsg::FormatErrorCode},
      {"<pss:SaltLength>x</pss:SaltLength>", "sha256", "sha256", "32", kxsoapmsg::FormatErrorCode},
  };
  const std::string fixed = Sign(PssSha256, *Rsa);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Params);
    const std::string method =
        row.Params == "-"
            ? std::string("$1<$2:SignatureMethod Algorithm=\"") + RsaPss + "\"/>"
            : std::string("$1<$2:SignatureMethod Algorithm=\"") + RsaPss +
                  "\"><pss:RSAPSSParams xmlns:pss=\"http://www.w3.org/2007/05/xmldsig-more#\"" +
                  " xmlns:ds=\"" + ds + "\">" + row.Params +
                  "</pss:RSAPSSParams></$2:SignatureMethod>";
    const std::string text = ReplaceRegex(
        fixed, "(>)<([A-Za-z0-9]+):SignatureMethod Algorithm=\"[^\"]*\"\\s*/>", method);
    const std::string octets = SignedParts(text).first;
    ASSERT_NE(octets.find("rsa-pss"), std::string::npos);
    const TCommandResult r = OpensslPss(octets, "", row.Digest, row.MgfDigest, row.Salt);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const TkxByteArray value(r.Output.begin(), r.Output.end());
    const std::string signedText =
        WithSignatureValue(text, TkxEncoder::EncodeBytesSingleLine(value, cmBase64));
    if (row.Code == 0) {
      EXPECT_NO_THROW(VerifyHere(signedText));
    } else if (row.Code == 1) {
      EXPECT_THROW(VerifyHere(signedText), EkxCryptError);
    } else {
      ExpectSoapError([&] { VerifyHere(signedText); }, row.Code);
    }
  }
}

// A key that does not fit the method's row is refused with -48 before the provider signs or
// verifies: EC keys with PKCS #1 and PSS methods, RSA keys with ECDSA methods.
TEST_F(XmlPssEcdsaTest, KeyTypeMustFitTheMethod) {
  const TkxCertificate& ec = Ec(0);
  for (const char* method : {kxalg::RsaSha256, kxalg::RsaSha1, PssSha256, RsaPss}) {
    SCOPED_TRACE(method);
    ExpectSoapError([&] { Sign(method, ec); }, kxsoapmsg::SignatureMethodNotSupportedCode);
    ExpectSoapError([&] { VerifyHere(Sign(method, *Rsa), &ec); },
                    kxsoapmsg::SignatureMethodNotSupportedCode);
  }
  for (const TCurve& curve : Curves) {
    SCOPED_TRACE(curve.Method);
    ExpectSoapError([&] { Sign(curve.Method, *Rsa); }, kxsoapmsg::SignatureMethodNotSupportedCode);
    ExpectSoapError([&] { VerifyHere(Sign(curve.Method, ec), Rsa); },
                    kxsoapmsg::SignatureMethodNotSupportedCode);
  }
  // Each method is one class's: PSS with the RSA class, ECDSA with the ECDSA class only.
  TkxXmlSignReferenceList refs;
  EXPECT_TRUE(TkxXmlSignatureRSA(refs, Config).SupportsMethod(RsaPss));
  EXPECT_FALSE(TkxXmlSignatureRSA(refs, Config).SupportsMethod(EcdsaSha256));
  EXPECT_TRUE(TkxXmlSignatureECDSA(refs, Config).SupportsMethod(EcdsaSha512));
  EXPECT_FALSE(TkxXmlSignatureECDSA(refs, Config).SupportsMethod(PssSha256));
  EXPECT_FALSE(TkxXmlSignatureECDSA(refs, Config).SupportsMethod(kxalg::RsaSha256));
}

// The SOAP message signed with an EC key (the method on its signature info) verifies with the
// receiver and with xmlsec1; a changed body is refused by the receiver.
TEST_F(XmlPssEcdsaTest, SoapMessageSignedWithEcKey) {
  TkxCertificate* signer = &KeyCertificate(*EcStores[1]);
  TkxSoapMessage message;
  TStringList lines;
  lines.SetText(SampleEnvelope());
  message.LoadEnvelope(lines, std::string());
  TkxSoapSignatureInfo& info = *message.Signatures().Add();
  info.SetSignatureMethod(EcdsaSha384);
  info.References().AddReference("#MsgBody");
  info.References().AddReference("#MsgOperation");
  message.OnGetSigningCertificate = [signer](TkxSoapMessage&, TkxXmlKeyInfo*,
                                             TkxCertificate*& Certificate, TkxCertificateList&,
                                             bool&) { Certificate = signer; };
  message.SignMessage();
  const std::string text = static_cast<TkxXmlItem&>(*message.Items().Items(0)).XmlText();
  ASSERT_NE(text.find(EcdsaSha384), std::string::npos);

  auto receive = [](const std::string& Text) {
    TkxSoapMessage receiver;
    TStringList received;
    received.SetText(Text);
    receiver.LoadEnvelope(received, std::string());
    receiver.VerifyMessage();
  };
  EXPECT_NO_THROW(receive(text));
  const TCommandResult r = XmlsecVerify(text, EcFixture("p384.pem"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  ExpectSoapError([&] { receive(ReplaceRegex(text, ">data<", ">other<")); },
                  kxsoapmsg::DigestsDifferCode);
}

}  // namespace
}  // namespace kx
