// Loading an envelope from its bytes (LoadEnvelopeText) against loading the list of its lines
// (LoadEnvelope): the same part text, version, content type and SOAPAction, the same signed text
// byte for byte and the same errors; and the part's text, in which the carriage-return
// references are hidden while it is parsed, is put back byte for byte.
#include "kxSoapTestSupport.h"

#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kx {
namespace {

using namespace soaptest;

// The outcome of loading Text one way and signing it over its Body: what the message holds
// after loading, then the signed text or the error.
struct TOutcome {
  std::string Loaded;
  TkxSoapVersion Version = svSoap1_1;
  std::string ContentType, SoapAction;
  std::string Signed;
  int32_t ErrorCode = 0;
  std::string ErrorMessage;

  bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TOutcome& O) {
  return Out << "loaded=[" << O.Loaded << "] version=" << O.Version << " type=" << O.ContentType
             << " action=" << O.SoapAction << " error=" << O.ErrorCode << " " << O.ErrorMessage
             << "\nsigned=[" << O.Signed << "]";
}

TOutcome LoadAndSign(const std::string& Text, bool FromBytes, TkxCertificate& Signer) {
  TkxSoapMessage message;
  if (FromBytes) {
    message.LoadEnvelopeText(Text, "urn:action");
  } else {
    TStringList lines;
    lines.SetText(Text);
    message.LoadEnvelope(lines, "urn:action");
  }
  TOutcome out;
  out.Loaded = PartText(message);
  out.Version = message.SoapVersion();
  out.ContentType = message.Header().ContentType();
  out.SoapAction = message.Header().SoapAction();
  TkxSoapSignatureInfo& info = *message.Signatures().Add();
  info.SetKeyClassName("TkxXmlX509DataKeyInfo");  // no random token Id: the text is repeatable
  info.References().AddReference("#MsgBody");
  SupplySigner(message, &Signer);
  try {
    message.SignMessage();
    out.Signed = PartText(message);
  } catch (const EkxSoapMessageError& e) {
    out.ErrorCode = e.ErrorCode();
    out.ErrorMessage = e.Message();
    EXPECT_EQ(PartText(message), out.Loaded) << "a failed signing changed the text";
  }
  return out;
}

class SoapEnvelopeText : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
  }
  std::unique_ptr<TkxCertificateStore> Store;
  TkxCertificate* Signer = nullptr;
};

TEST_F(SoapEnvelopeText, LoadsAsTheListOfItsLinesDoes) {
  const std::string crlf = SampleEnvelope();
  ASSERT_NE(crlf.find("\r\n"), std::string::npos);
  const std::string lf = ReplaceAll(crlf, "\r\n", "\n");
  const std::string cr = ReplaceAll(crlf, "\r\n", "\r");
  const std::string soap12 =
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">\n<env:Body "
      "Id=\"MsgBody\"><m:Ping xmlns:m=\"urn:ping\"/></env:Body>\n</env:Envelope>";
  const struct {
    const char* Name;
    std::string Text;
  } rows[] = {
      {"CR LF", crlf},
      {"LF", lf},
      {"CR", cr},
      {"no final line break", lf.substr(0, lf.find_last_not_of('\n') + 1)},
      {"blank lines at the end", lf + "\n\r\n\r"},
      {"CR CR LF and LF CR", ReplaceOnce(lf, "\n", "\r\r\n\n\r")},
      {"a byte-order mark", "\xEF\xBB\xBF" + crlf},
      {"a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + lf},
      {"no declaration", lf.substr(lf.find('\n') + 1)},
      {"SOAP 1.2", soap12},
      {"line breaks in a value and CR references",
       ReplaceOnce(lf, "<TestData>data</TestData>",
                   "<TestData a=\"1\n2\r3\">x&#13;\ny&#xD;&#x0d;\rz</TestData>")},
      {"not well-formed", ReplaceOnce(lf, "</TestData>", "</Test>")},
      {"empty", ""},
      {"line breaks only", "\r\n\n\r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const TOutcome lines = LoadAndSign(row.Text, false, *Signer);
    const TOutcome bytes = LoadAndSign(row.Text, true, *Signer);
    EXPECT_EQ(bytes, lines);
  }
  // The rows reach both ends: signed texts, and errors of the parser and of an empty part.
  EXPECT_NE(LoadAndSign(crlf, true, *Signer).Signed, "");
  EXPECT_EQ(LoadAndSign(rows[11].Text, true, *Signer).ErrorCode,
            LoadAndSign(rows[11].Text, false, *Signer).ErrorCode);
  EXPECT_EQ(LoadAndSign("", true, *Signer).ErrorCode, kxsoapmsg::XmlDataNotSpecifiedCode);
}

// The references are hidden in the part's own text while it is parsed; every spelling, and a
// marker that the sender wrote as text, comes back as it was, whatever the outcome.
TEST_F(SoapEnvelopeText, PartTextIsKeptByteForByte) {
  const std::string text = ReplaceOnce(
      SampleEnvelope(), "<TestData>data</TestData>",
      std::string("<TestData a=\"&#13;&#X0D;\">&#13;&#xd;&#x0D;&#XD;&#x0d;<!-- &#13; -->") +
          CrMarker + "<![CDATA[&#xD;]]>&#13;</TestData>");
  TkxSoapMessage message;
  message.LoadEnvelopeText(text, std::string());
  const std::string loaded = PartText(message);
  // No Security header: -11, found after the parse.
  ExpectSoapError([&] { message.VerifyMessage(); }, kxsoapmsg::FormatErrorCode);
  EXPECT_EQ(PartText(message), loaded);
  ExpectSoapError([&] { message.DecryptMessage(); }, kxsoapmsg::FormatErrorCode);
  EXPECT_EQ(PartText(message), loaded);
  // A parse error leaves it as it was too.
  message.LoadEnvelopeText(ReplaceOnce(text, "</TestData>", "</Test>"), std::string());
  const std::string broken = PartText(message);
  EXPECT_ANY_THROW(message.VerifyMessage());
  EXPECT_EQ(PartText(message), broken);

  // Signing sees each reference in character data as one carriage return, written back as
  // "&#xD;"; the receiver verifies what was signed.
  message.LoadEnvelopeText(text, std::string());
  message.Signatures().Add()->References().AddReference("#MsgBody");
  SupplySigner(message, Signer);
  message.SignMessage();
  const std::string signedText = PartText(message);
  EXPECT_NE(signedText.find(">&#xD;&#xD;&#xD;&#xD;&#xD;<!-- &#13; -->"), std::string::npos)
      << signedText;
  TkxSoapMessage receiver;
  receiver.LoadEnvelopeText(signedText, std::string());
  SupplySigner(receiver, Signer);
  receiver.VerifyMessage();
}

}  // namespace
}  // namespace kx
