// Shared helpers of the SOAP message tests on the receiver's side: the openssl-made fixtures of
// the XML security tests, messages signed and encrypted here, the kxsoap tool, and edits of a
// message's DOM that a tampering sender would make.
#pragma once

#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kx::soaptest {

using namespace xmlsectest;

inline const std::string& Tool() {
  static const std::string path = std::string(KX_BINARY_DIR) + "/bin/kxsoap";
  return path;
}

// Runs the kxsoap tool (Args as a shell would split them) with the fixture password in
// KX_P12_PASSWORD; the result holds standard output and error together.
inline TCommandResult RunTool(const std::string& Args) {
  return kxtest::RunShell(ShellQuote(Tool()) + " " + Args,
                          {.MergeError = true, .Env = {{"KX_P12_PASSWORD", FixturePassword}}});
}

// Runs the kxsoap tool with standard output into a file; the result holds standard error.
inline TCommandResult RunToolTo(const std::string& Args, const std::string& OutFile) {
  return kxtest::RunShell(ShellQuote(Tool()) + " " + Args + " > " + ShellQuote(OutFile),
                          {.MergeError = true, .Env = {{"KX_P12_PASSWORD", FixturePassword}}});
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

// The text of a message's first part.
inline std::string PartText(TkxSoapMessage& Message) {
  return static_cast<TkxXmlItem&>(*Message.Items().Items(0)).XmlText();
}

inline void LoadText(TkxSoapMessage& Message, const std::string& Text) {
  TStringList lines;
  lines.SetText(Text);
  Message.LoadEnvelope(lines, std::string());
}

// A certificate handler for both kinds of certificate event.
inline void SupplySigner(TkxSoapMessage& Message, TkxCertificate* Certificate) {
  Message.OnGetSigningCertificate =
      [Certificate](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                    TkxCertificateList&, bool&) { ACertificate = Certificate; };
}

inline void SupplyRecipient(TkxSoapMessage& Message, TkxCertificate* Certificate) {
  Message.OnGetEncryptionCertificate =
      [Certificate](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                    TkxCertificateList&, std::string&, TkxCertificateStoreLocation&,
                    bool&) { ACertificate = Certificate; };
}

// The workbench's sample envelope signed over its Body and Operation by Signer.
inline std::string SignSample(TkxCertificate& Signer,
                              const std::function<void(TkxSoapMessage&)>& Setup = nullptr) {
  TkxSoapMessage message;
  LoadText(message, SampleEnvelope());
  TkxSoapSignatureInfo& info = *message.Signatures().Add();
  info.References().AddReference("#MsgBody");
  info.References().AddReference("#MsgOperation");
  if (Setup) Setup(message);
  SupplySigner(message, &Signer);
  message.SignMessage();
  return PartText(message);
}

// Parses message text (CR references kept as the message does) for editing.
inline IXMLDOMDocument ParseMessage(const std::string& Text) {
  TkxXmlSecurityConfig config;
  return LoadDocument(Text, config);
}

inline std::string SerializeMessage(const IXMLDOMDocument& Document) {
  TkxXmlSecurityConfig config;
  return SaveDocument(Document, config);
}

inline IXMLDOMNode HeaderOf(const IXMLDOMDocument& Document) {
  return FindChildElement(Document.documentElement(), "Header");
}
inline IXMLDOMNode BodyOf(const IXMLDOMDocument& Document) {
  return FindChildElement(Document.documentElement(), "Body");
}
inline IXMLDOMNode SecurityOf(const IXMLDOMDocument& Document) {
  return FindChildElement(HeaderOf(Document), "Security");
}

// Edits the parsed message and returns its new text.
inline std::string Edit(const std::string& Text,
                        const std::function<void(IXMLDOMDocument&)>& Change) {
  IXMLDOMDocument document = ParseMessage(Text);
  Change(document);
  return SerializeMessage(document);
}

// The classic wrapping attack: the signed Body moves into a wrapper element (or, with an empty
// wrapper name, directly into the Header) and a new Body with other content takes its place.
inline std::string WrapBody(const std::string& Text, const std::string& WrapperName) {
  return Edit(Text, [&](IXMLDOMDocument& document) {
    IXMLDOMNode envelope = document.documentElement();
    IXMLDOMNode header = HeaderOf(document);
    IXMLDOMNode body = BodyOf(document);
    IXMLDOMNode forged = document.createElement(body.nodeName());
    IXMLDOMNode evil = document.createElement("Transfer");
    evil.text("all the money");
    forged.appendChild(evil);
    envelope.replaceChild(forged, body);
    if (WrapperName.empty()) {
      header.appendChild(body);
    } else {
      IXMLDOMNode wrapper = document.createElement(WrapperName);
      wrapper.appendChild(body);
      header.appendChild(wrapper);
    }
  });
}

// Adds an element carrying the attribute Name="Value" as the last child of the Header.
inline std::string AddHeaderElementWithId(const std::string& Text, const std::string& Name,
                                          const std::string& Value) {
  return Edit(Text, [&](IXMLDOMDocument& document) {
    IXMLDOMElement extra(document.createElement("Extra"));
    if (Name.rfind("wsu:", 0) == 0) extra.setAttribute("xmlns:wsu", kxns::WsseUtility);
    extra.setAttribute(Name, Value);
    extra.text("decoy");
    HeaderOf(document).appendChild(extra);
  });
}

// Replaces the first occurrence of From by To; fails the test when From does not occur.
inline std::string ReplaceOnce(const std::string& Text, const std::string& From,
                               const std::string& To) {
  const size_t pos = Text.find(From);
  EXPECT_NE(pos, std::string::npos) << "'" << From << "' not in the message";
  if (pos == std::string::npos) return Text;
  return Text.substr(0, pos) + To + Text.substr(pos + From.size());
}

}  // namespace kx::soaptest
