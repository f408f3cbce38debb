// Shared helpers of the XML security tests: the openssl-made key and certificate fixtures,
// shell commands for the independent peers (xmlsec1, openssl), files, and SOAP documents loaded
// and serialized the way a SOAP message does it (carriage-return references protected).
#pragma once

#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::xmlsectest {

inline const char* const FixturePassword = "kx-secret";

struct TCommandResult {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error
};

// Runs a command through /bin/sh, collecting its output (standard error included).
inline TCommandResult RunCommand(const std::string& Command) {
  TCommandResult result;
  FILE* pipe = ::popen((Command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.Output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string ShellQuote(const std::string& Word) {
  std::string quoted = "'";
  for (char c : Word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + Path);
  out << Bytes;
}

// The fixture folder, made by make_fixtures.sh on first use (once per build tree; parallel test
// processes wait for the first). Throws when the script fails, which fails the calling test.
inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string out = std::string(KX_BINARY_DIR) + "/test-fixtures/xmlsec";
    const std::string script = std::string(KX_TEST_DATA_DIR) + "/../xmlsec/make_fixtures.sh";
    const TCommandResult r = RunCommand("bash " + ShellQuote(script) + " " + ShellQuote(out));
    if (r.ExitCode != 0) throw std::runtime_error("make_fixtures.sh failed: " + r.Output);
    return out;
  }();
  return dir;
}

inline std::string Fixture(const std::string& Name) { return FixtureDir() + "/" + Name; }

// A fresh, empty scratch folder under the build tree, private to this process (tests run in
// parallel processes).
inline std::string ScratchDir(const std::string& Name) {
  const std::string dir =
      std::string(KX_BINARY_DIR) + "/test-scratch/xmlsec/" + std::to_string(::getpid()) + "/" + Name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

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
         " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
         " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
         "<Operation Id=\"MsgOperation\">TestAction</Operation>"
         "<wsse:Security></wsse:Security>"
         "</soapenv:Header>"
         "<soapenv:Body"
         " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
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
  if (!document.loadXML(text)) throw std::runtime_error("parse error: " + document.parseError().reason());
  return document;
}

// The document's text as the SOAP message stores it (CR markers shown as "&#xD;").
inline std::string SaveDocument(const IXMLDOMDocument& Document, const TkxXmlSecurityConfig& Config) {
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
  for (size_t pos = Text.find(Needle); pos != std::string::npos; pos = Text.find(Needle, pos + Needle.size()))
    ++count;
  return count;
}

}  // namespace kx::xmlsectest
