// The streaming signer: its output is the input byte for byte outside what it inserts (the
// Security header and the Body's new Id), and it verifies with the DOM verifier, the streaming
// verifier and xmlsec1, over envelopes with and without a Header, odd whitespace, CR LF line
// ends, comments, an XML declaration, a byte-order mark and other envelope prefixes.
#include "kxSoapTestSupport.h"

#include <kxsoap/soap/kxSoapStreamSigner.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

class SoapStreamSigner : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
    Options.SignatureMethod = kxalg::RsaSha256;
    Options.DigestMethod = kxalg::DigestSha256;
  }

  std::string Sign(const std::string& Text) {
    const TkxSoapMessage defaults;
    std::string out;
    SignEnvelopeStream(Text, *Signer, Options, defaults.SecurityConfig(),
                       [&out](std::string_view Bytes) { out += Bytes; });
    return out;
  }

  // Verifies with the DOM path (threshold 0) or the stream (threshold 1); empty on success.
  static std::string Verify(const std::string& Text, int64_t Threshold) {
    TkxSoapMessage receiver;
    receiver.SetStreamingVerifyThreshold(Threshold);
    receiver.LoadEnvelopeText(Text, "");
    try {
      receiver.VerifyMessage();
    } catch (const Exception& e) {
      return e.Message() + " | " + e.Context();
    }
    return receiver.Signatures().Count() == 1 ? "" : "no signature read";
  }

  std::unique_ptr<TkxCertificateStore> Store;
  TkxCertificate* Signer = nullptr;
  TkxStreamSignOptions Options;
};

// Removes the inserted ranges: the Security element (with the Header around it when the input
// had none) and the Body's added attributes.
std::string WithoutInsertions(std::string Text, const std::string& HeaderName, bool NewHeader,
                              const std::string& BodyAttributes) {
  const std::size_t start = Text.find("<wsse:Security");
  const std::string close = "</wsse:Security>";
  const std::size_t end = Text.find(close) + close.size();
  if (NewHeader) {
    const std::string open = "<" + HeaderName + ">";
    const std::string shut = "</" + HeaderName + ">";
    EXPECT_EQ(Text.compare(start - open.size(), open.size(), open), 0);
    EXPECT_EQ(Text.compare(end, shut.size(), shut), 0);
    Text.erase(start - open.size(), end - start + open.size() + shut.size());
  } else {
    Text.erase(start, end - start);
  }
  if (!BodyAttributes.empty()) {
    const std::size_t at = Text.find(BodyAttributes);
    EXPECT_NE(at, std::string::npos) << Text;
    if (at != std::string::npos) Text.erase(at, BodyAttributes.size());
  }
  return Text;
}

constexpr const char* WsuDecl =
    " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-wssecurity-utility-1.0.xsd\" wsu:Id=\"Body-1\"";

TEST_F(SoapStreamSigner, KeepsTheBytesAndVerifiesEveryWay) {
  const std::string s11 = "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"";
  struct TCase {
    std::string Name;
    std::string Text;
    std::string HeaderName;  // of a Header the signer writes; empty when the input has one
    std::string BodyAttributes;
  };
  const std::vector<TCase> cases = {
      {"no header",
       "<soap:Envelope " + s11 +
           "><soap:Body><m:Op xmlns:m=\"urn:m\">x</m:Op>"
           "</soap:Body></soap:Envelope>",
       "soap:Header", WsuDecl},
      {"header, declaration, odd whitespace",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope   " + s11 +
           "\n  >\n <soap:Header  >\t<h:A xmlns:h=\"urn:h\"  a = 'q' >1</h:A></soap:Header >\n"
           " <soap:Body\n   ><m:Op xmlns:m=\"urn:m\"   b='2'  a=\"1\">x &amp; &#65;</m:Op>"
           "</soap:Body  ></soap:Envelope>\n",
       "", WsuDecl},
      {"CR LF, comments, empty header",
       "<!-- before -->\r\n<soap:Envelope " + s11 +
           ">\r\n<soap:Header/>\r\n<soap:Body>\r\n<!-- in -->\r\n<Op>a\r\nb</Op>\r\n"
           "</soap:Body>\r\n</soap:Envelope>\r\n",
       "", WsuDecl},
      {"BOM, SOAP 1.2 with prefix env",
       "\xEF\xBB\xBF<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
       "<env:Body><Op/></env:Body></env:Envelope>",
       "env:Header", WsuDecl},
      {"default namespace envelope",
       "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Header></Header>"
       "<Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
       "oasis-200401-wss-wssecurity-utility-1.0.xsd\" wsu:Id=\"Mine\"><Op xmlns=\"\"/></Body>"
       "</Envelope>",
       "", ""},
  };
  const std::string dir = ScratchDir("soap-stream-signer");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const int32_t ttl : {0, 300}) {
      Options.TimestampTTL = ttl;
      const std::string out = Sign(c.Text);
      // An empty-element Header is opened to take the Security header: "/>" becomes "></...>".
      const std::string expected =
          c.Text.find("<soap:Header/>") == std::string::npos
              ? c.Text
              : ReplaceOnce(c.Text, "<soap:Header/>", "<soap:Header></soap:Header>");
      EXPECT_EQ(WithoutInsertions(out, c.HeaderName, !c.HeaderName.empty(), c.BodyAttributes),
                expected);
      EXPECT_EQ(Verify(out, 0), "") << out;
      EXPECT_EQ(Verify(out, 1), "") << out;
      EXPECT_EQ(out.find("<wsse:Security") < out.find("Body"), true);
      WriteFile(dir + "/signed.xml", out);
      const TCommandResult r = kxtest::Xmlsec1Verify(
          dir + "/signed.xml", {.IdNodes = {"http://schemas.xmlsoap.org/soap/envelope/:Body",
                                            "http://www.w3.org/2003/05/soap-envelope:Body",
                                            std::string(kxns::WsseUtility) + ":Timestamp"},
                                .PubKeyCertPem = Fixture("signer.pem")});
      EXPECT_EQ(r.ExitCode, 0) << r.Output << out;
    }
  }
}

TEST_F(SoapStreamSigner, SignsTheGivenIdsAndTheirChanges) {
  const std::string text =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header>"
      "<h:A xmlns:h=\"urn:h\" Id=\"A\">1</h:A></s:Header><s:Body Id=\"B\"><x Id=\"X\">"
      "<y>2</y></x></s:Body></s:Envelope>";
  Options.References = {"#A", "X"};
  const std::string out = Sign(text);
  EXPECT_EQ(out.find("wsu:Id=\"Body-1\""), std::string::npos);  // the Body is not touched
  EXPECT_NE(out.find("URI=\"#A\""), std::string::npos);
  EXPECT_NE(out.find("URI=\"#X\""), std::string::npos);
  EXPECT_EQ(Verify(out, 0), "");
  EXPECT_EQ(Verify(out, 1), "");
  EXPECT_NE(Verify(ReplaceOnce(out, "<y>2</y>", "<y>3</y>"), 0), "");
  EXPECT_NE(Verify(ReplaceOnce(out, ">1</h:A>", ">0</h:A>"), 1), "");

  // Without --ref the plain Id of the Body is signed as it is.
  Options.References.clear();
  const std::string plain = Sign(text);
  EXPECT_NE(plain.find("URI=\"#B\""), std::string::npos);
  EXPECT_EQ(WithoutInsertions(plain, "", false, ""), text);
  EXPECT_EQ(Verify(plain, 0), "");
}

TEST_F(SoapStreamSigner, Refusals) {
  const std::string s11 = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">";
  const std::string security = s11 + "<s:Header><wsse:Security xmlns:wsse=\"" +
                               kxns::WsseExtension + "\"/></s:Header><s:Body/></s:Envelope>";
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {security, -11},
      {"<Envelope><Body/></Envelope>", -11},
      {s11 + "<s:Header/></s:Envelope>", -11},
      {s11 + "<s:Body/><s:Header/></s:Envelope>", -11},
      {s11 + "<s:Header/><s:Header/><s:Body/></s:Envelope>", -11},
      {s11 + "<s:Body/><s:Body/></s:Envelope>", -11},
      {s11 + "<s:Body>", 0},  // a parse error: the parser's own code
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    try {
      Sign(text);
      ADD_FAILURE() << "signed";
    } catch (const EkxSoapMessageError& e) {
      if (code != 0) {
        EXPECT_EQ(e.ErrorCode(), code);
      }
    }
  }
  Options.References = {"Missing"};
  ExpectSoapError([&] { Sign(s11 + "<s:Body/></s:Envelope>"); }, -10);
}

}  // namespace
}  // namespace kx
