// What kxsoap sign signs and how it names its signer: the --key-ref names of the key info forms,
// the default references (the Body, by the Id it has or gets, and the written timestamp, once)
// and --sign-addressing. Every signed message is checked by kxsoap verify and by xmlsec1.
#include "kxSoapTestSupport.h"

#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

using namespace soaptest;

const std::string Soap11 = kxns::Soap11Envelope;

// A SOAP 1.1 envelope with that Header content and that Body start tag.
std::string Envelope(const std::string& HeaderContent, const std::string& BodyStart) {
  return "<soap:Envelope xmlns:soap=\"" + Soap11 + "\"><soap:Header>" + HeaderContent +
         "<Operation Id=\"MsgOperation\">TestAction</Operation></soap:Header>" + BodyStart +
         "<TestData>data</TestData></soap:Body></soap:Envelope>";
}

// The reference URIs of a signed message, in order.
std::vector<std::string> ReferenceUris(const std::string& Text) {
  static const std::string start = "<ds:Reference URI=\"";
  std::vector<std::string> uris;
  for (size_t at = Text.find(start); at != std::string::npos; at = Text.find(start, at + 1)) {
    const size_t from = at + start.size();
    uris.push_back(Text.substr(from, Text.find('"', from) - from));
  }
  return uris;
}

class SignCommand : public ::testing::Test {
 protected:
  void SetUp() override { Dir = ScratchDir("soap-sign-command"); }
  std::string Path(const std::string& Name) const { return ShellQuote(Dir + "/" + Name); }

  // Signs Envelope with the signer fixture and Options; the signed text, or "" on failure.
  std::string Sign(const std::string& Envelope, const std::string& Options) {
    WriteFile(Dir + "/in.xml", Envelope);
    Result =
        RunToolTo("sign --in " + Path("in.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
                      " --password-env KX_P12_PASSWORD " + Options,
                  Dir + "/signed.xml");
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    return Result.ExitCode == 0 ? ReadFile(Dir + "/signed.xml") : std::string();
  }
  TCommandResult Verify(const std::string& Text, const std::string& Options) {
    WriteFile(Dir + "/check.xml", Text);
    return RunTool("verify --in " + Path("check.xml") + " " + Options);
  }
  TCommandResult VerifyPinned(const std::string& Text) {
    return Verify(Text, "--cert " + ShellQuote(Fixture("signer.pem")));
  }
  // xmlsec1 does not read a SecurityTokenReference: it checks digests and signature value with
  // the key of the certificate given. Ids are the Body's and Operation's Id and the wsu:Id of
  // the timestamp and the addressing headers.
  TCommandResult Xmlsec1(const std::string& Text, const std::string& Cert = "signer.pem") {
    WriteFile(Dir + "/check.xml", Text);
    return kxtest::Xmlsec1Verify(
        Dir + "/check.xml",
        {.IdNodes = {Soap11 + ":Body", "Operation", std::string(kxns::WsseUtility) + ":Timestamp",
                     std::string(kxns::Addressing) + ":To",
                     std::string(kxns::Addressing) + ":Action"},
         .PubKeyCertPem = Fixture(Cert)});
  }

  std::string Dir;
  TCommandResult Result;
};

TEST_F(SignCommand, EachKeyRefNameSignsAVerifiableMessage) {
  struct Row {
    const char* Name;
    const char* Marker;       // what only this form (and bst's twin x509) writes
    bool CarriesCertificate;  // a receiver needs no certificate of its own
  };
  constexpr Row rows[] = {
      {"bst", "<wsse:BinarySecurityToken", true},
      {"x509", "<wsse:BinarySecurityToken", true},
      {"ski", "#X509SubjectKeyIdentifier\"", false},
      {"thumbprint", "#ThumbprintSHA1\"", false},
      {"issuer-serial", "<ds:X509IssuerSerial>", false},
      {"x509-ski", "<ds:X509SKI>", false},
      {"x509-subject", "<ds:X509SubjectName>", false},
      {"x509-cert", "<ds:X509Certificate>", true},
  };
  const std::string envelope = SampleEnvelope();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string text = Sign(envelope, std::string("--key-ref ") + row.Name);
    EXPECT_NE(text.find(row.Marker), std::string::npos) << text;
    for (const Row& other : rows) {
      if (std::string(other.Marker) == row.Marker) continue;
      EXPECT_EQ(text.find(other.Marker), std::string::npos) << other.Marker;
    }
    TCommandResult r = VerifyPinned(text);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // Without a certificate of its own the receiver trusts through the root, when the message
    // carries the signer's certificate; otherwise it finds no certificate at all.
    r = Verify(text, "--trust-ca " + ShellQuote(Fixture("root.pem")));
    EXPECT_EQ(r.ExitCode, row.CarriesCertificate ? 0 : 1) << r.Output;
    r = Xmlsec1(text);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  // The default is bst, and xmlsec1 refuses another key.
  const std::string text = Sign(envelope, "");
  EXPECT_NE(text.find("<wsse:BinarySecurityToken"), std::string::npos);
  EXPECT_NE(Xmlsec1(text, "recipient.pem").ExitCode, 0);
}

TEST_F(SignCommand, UsageErrors) {
  struct Row {
    const char* Options;
    const char* Message;
  };
  constexpr Row rows[] = {
      {"--key-ref ski --key-class TkxXmlSKIKeyInfo", "give --key-ref or --key-class, not both"},
      {"--key-ref TkxXmlSKIKeyInfo",
       "--key-ref takes one of bst, ski, thumbprint, x509, issuer-serial, x509-ski, "
       "x509-subject, x509-cert"},
      {"--sign-addressing", "--sign-addressing needs --address"},
      {"--address To=urn:a --address To=urn:b --sign-addressing",
       "--address gives wsa:To twice; with --sign-addressing each header is written once"},
  };
  WriteFile(Dir + "/in.xml", SampleEnvelope());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Options);
    const TCommandResult r =
        RunTool("sign --in " + Path("in.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
                " --password-env KX_P12_PASSWORD " + row.Options);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output.rfind(std::string("kxsoap sign: ") + row.Message + "\n\nUsage:", 0), 0u)
        << r.Output;
  }
}

TEST_F(SignCommand, DefaultReferences) {
  const std::string wsu = std::string(" xmlns:wsu=\"") + kxns::WsseUtility + "\"";
  const std::string oldTimestamp =
      "<wsse:Security xmlns:wsse=\"" + std::string(kxns::WsseExtension) + "\"><wsu:Timestamp" +
      wsu + "><wsu:Created>2000-01-01T00:00:00Z</wsu:Created>" +
      "<wsu:Expires>2999-01-01T00:00:00Z</wsu:Expires></wsu:Timestamp></wsse:Security>";
  struct Row {
    const char* Name;
    std::string Envelope;
    std::string Options;
    std::vector<std::string> References;
    std::string Written;  // text the signed message holds, "" for no check
  };
  const Row rows[] = {
      {"the Body by its plain Id",
       Envelope("", "<soap:Body Id=\"MsgBody\">"),
       "",
       {"#MsgBody"},
       "<soap:Body Id=\"MsgBody\">"},
      {"a Body without an Id gets Body-1",
       Envelope("", "<soap:Body>"),
       "",
       {"#Body-1"},
       "<soap:Body xmlns:wsu=\"" + std::string(kxns::WsseUtility) + "\" wsu:Id=\"Body-1\">"},
      {"or the wsu:Id of --body-id",
       Envelope("", "<soap:Body>"),
       "--body-id B7",
       {"#B7"},
       "wsu:Id=\"B7\">"},
      {"a wsu:Id stays and is the one signed",
       Envelope("", "<soap:Body" + wsu + " wsu:Id=\"W\">"),
       "--body-id B7",
       {"#W"},
       "wsu:Id=\"W\">"},
      {"a utility Id under another prefix is the Body's wsu:Id",
       Envelope("", "<soap:Body xmlns:u=\"" + std::string(kxns::WsseUtility) + "\" u:Id=\"U\">"),
       "",
       {"#U"},
       "u:Id=\"U\">"},
      {"the written timestamp after the Body",
       SampleEnvelope(),
       "--timestamp 300",
       {"#MsgBody", "#TS-1"},
       "<wsu:Timestamp wsu:Id=\"TS-1\">"},
      {"with --ref: those and the timestamp",
       SampleEnvelope(),
       "--ref MsgOperation --timestamp 300",
       {"#MsgOperation", "#TS-1"},
       ""},
      {"a timestamp named by --ref is signed once",
       SampleEnvelope(),
       "--ref TS-1 --ref MsgBody --timestamp 300",
       {"#TS-1", "#MsgBody"},
       ""},
      {"in either form", SampleEnvelope(), "--ref '#TS-1' --timestamp 300", {"#TS-1"}, ""},
      {"the envelope's own timestamp is kept and not signed",
       Envelope(oldTimestamp, "<soap:Body Id=\"MsgBody\">"),
       "--timestamp 300",
       {"#MsgBody"},
       "<wsu:Created>2000-01-01T00:00:00Z</wsu:Created>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string text = Sign(row.Envelope, row.Options);
    EXPECT_EQ(ReferenceUris(text), row.References) << text;
    EXPECT_NE(text.find(row.Written), std::string::npos) << text;
    EXPECT_EQ(CountOf(text, "<wsu:Timestamp"), row.Options.find("--timestamp") == std::string::npos
                                                   ? CountOf(row.Envelope, "<wsu:Timestamp")
                                                   : 1u);
    TCommandResult r = VerifyPinned(text);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    r = Xmlsec1(text);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
}

TEST_F(SignCommand, SignAddressingSignsTheWrittenHeaders) {
  const std::string options = "--address To=urn:to --address Action=urn:act --timestamp 300";
  const std::string text = Sign(SampleEnvelope(), options + " --sign-addressing");
  EXPECT_EQ(ReferenceUris(text),
            (std::vector<std::string>{"#MsgBody", "#TS-1", "#WSA-1", "#WSA-2"}));
  EXPECT_NE(text.find("<wsa:To wsu:Id=\"WSA-1\">urn:to</wsa:To>"), std::string::npos) << text;
  TCommandResult r = VerifyPinned(text);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("  Reference: #WSA-1\n    Element: /Envelope/Header/To\n"),
            std::string::npos)
      << r.Output;
  r = Xmlsec1(text);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // A changed address no longer verifies.
  r = VerifyPinned(ReplaceOnce(text, ">urn:to<", ">urn:evil<"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, "Digest values differ: reference \"#WSA-1\"\n");

  // Without the flag the headers carry no Id and stay unsigned.
  const std::string plain = Sign(SampleEnvelope(), options);
  EXPECT_EQ(ReferenceUris(plain), (std::vector<std::string>{"#MsgBody", "#TS-1"}));
  EXPECT_NE(plain.find("<wsa:To>urn:to</wsa:To>"), std::string::npos) << plain;

  // A header the envelope has already is not written, so it cannot be signed by the flag.
  WriteFile(Dir + "/in.xml",
            Envelope("<wsa:To xmlns:wsa=\"" + std::string(kxns::Addressing) + "\">urn:old</wsa:To>",
                     "<soap:Body Id=\"MsgBody\">"));
  r = RunTool("sign --in " + Path("in.xml") + " --p12 " + ShellQuote(Fixture("signer.p12")) +
              " --password-env KX_P12_PASSWORD --address To=urn:to --sign-addressing");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output,
            "The envelope already has a wsa:To header; --sign-addressing signs only the headers "
            "--address writes\n");
}

}  // namespace
}  // namespace kx
