// Shared helpers of the XML security tests: the openssl-made key and certificate fixtures, sample
// envelopes, and SOAP documents loaded and serialized the way a SOAP message does it
// (carriage-return references protected). Commands, files and the peers come from <kxtest/...>.
#pragma once

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kx::xmlsectest {

inline const char* const FixturePassword = "kx-secret";

using kxtest::ReadFile;
using kxtest::ScratchDir;
using kxtest::ShellQuote;
using kxtest::TCommandResult;
using kxtest::WriteFile;

// A fixture of the "xmlsec" set of tests/support/make_fixtures.sh.
inline std::string Fixture(const std::string& Name) { return kxtest::Fixture("xmlsec", Name); }

// The workbench's sample envelope: its nine lines, each followed by CR LF.
inline std::string SampleEnvelope() {
  static const char* const lines[] = {
      R"(<?xml version="1.0" encoding="UTF-8"?>)",
      R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)",
      R"(    <soap:Header>)",
      R"(      <Operation Id="MsgOperation">TestAction</Operation>)",
      R"(    </soap:Header>)",
      R"(    <soap:Body Id="MsgBody">)",
      R"(      <TestData>data</TestData>)",
      R"(    </soap:Body>)",
      R"(</soap:Envelope>)"};
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// An envelope with a Security header whose Header declares the wsse and utility prefixes, a
// timestamp-like element and a body, both carrying wsu:Id, and an element with a plain Id.
inline std::string SecuredEnvelope() {
  return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<soapenv:Header"
         " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-utility-1.0.xsd\""
         " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
         "<Operation Id=\"MsgOperation\">TestAction</Operation>"
         "<wsse:Security></wsse:Security>"
         "</soapenv:Header>"
         "<soapenv:Body"
         " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-utility-1.0.xsd\""
         " wsu:Id=\"MsgBody\"><m:Order xmlns:m=\"urn:example:orders\">"
         "<m:Item qty=\"2\">Widget &amp; bolt</m:Item><m:Note>first line&#13;\nsecond</m:Note>"
         "</m:Order></soapenv:Body>"
         "</soapenv:Envelope>";
}

// Loads message text into a new document as the SOAP message does (CR references hidden when
// the configuration enables it). Fails the test on a parse error.
inline IXMLDOMDocument LoadDocument(const std::string& Text, const TkxXmlSecurityConfig& Config) {
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  document.validateOnParse(false);
  document.preserveWhiteSpace(true);
  const std::string text = Config.EnableCrlfEncoding() ? HideCrReferences(Text) : Text;
  if (!document.loadXML(text))
    throw std::runtime_error("parse error: " + document.parseError().reason());
  return document;
}

// The document's text as the SOAP message stores it (CR markers shown as "&#xD;").
inline std::string SaveDocument(const IXMLDOMDocument& Document,
                                const TkxXmlSecurityConfig& Config) {
  const std::string text = Document.xml();
  return Config.EnableCrlfEncoding() ? ShowCrReferences(text) : text;
}

// A certificate store holding the certificates of a PKCS #12 fixture.
inline std::unique_ptr<TkxCertificateStore> LoadStore(const std::string& P12Name) {
  auto store = std::make_unique<TkxCertificateStore>();
  store->ImportFromFile(Fixture(P12Name), FixturePassword);
  return store;
}

// The store's certificate with a private key (the end-entity one of a PKCS #12 file).
inline TkxCertificate& KeyCertificate(TkxCertificateStore& Store) {
  for (int i = 0; i < Store.Items().Count(); ++i) {
    if (Store.Items().Items(i).HasPrivateKey()) return Store.Items().Items(i);
  }
  throw std::runtime_error("no certificate with a private key");
}

// Counts the non-overlapping occurrences of Needle in Text.
inline size_t CountOf(const std::string& Text, const std::string& Needle) {
  size_t count = 0;
  for (size_t pos = Text.find(Needle); pos != std::string::npos;
       pos = Text.find(Needle, pos + Needle.size()))
    ++count;
  return count;
}

}  // namespace kx::xmlsectest
