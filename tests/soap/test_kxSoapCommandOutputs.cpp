// What kxsoap prints about a signed message for scripts and people: `ids` (every Id-like
// attribute, with the values a receiver refuses as ambiguous) and `verify --json`, read back
// with Python's json module.
#include "kxSoapTestSupport.h"

#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

using namespace soaptest;
using kxtest::PythonJson;

std::string TrustFixture(const std::string& Name) {
  return ShellQuote(kxtest::Fixture("trust", Name));
}

class CommandOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("soap-command-outputs");
    WriteFile(Dir + "/in.xml", SampleEnvelope());
    const TCommandResult r = RunToolTo(
        "sign --in " + Path("in.xml") + " --p12 " + TrustFixture("signer-chain.p12") +
            " --password-env KX_P12_PASSWORD --ref MsgBody --ref MsgOperation --timestamp 300"
            " --ref TS-1 --signature-id Sig-1",
        Dir + "/signed.xml");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // A second element with the Body's Id, and an Id value with characters to escape.
    WriteFile(Dir + "/dup.xml",
              ReplaceOnce(ReadFile(Dir + "/signed.xml"), "<TestData>data</TestData>",
                          "<TestData>data</TestData><Copy xml:id=\"MsgBody\"/>"
                          "<Odd ID=\"q&quot;\\ &#9;\xC3\xA9&#10;\"/>"));
  }
  std::string Path(const std::string& Name) const { return ShellQuote(Dir + "/" + Name); }
  // Standard output and standard error apart.
  TCommandResult Run(const std::string& Args) const {
    return kxtest::RunShell(ShellQuote(Tool()) + " " + Args);
  }
  std::string Dir;
};

TEST_F(CommandOutputs, IdsListsEveryIdAndReportsDuplicates) {
  TCommandResult r = Run("ids " + Path("signed.xml"));
  ASSERT_EQ(r.ExitCode, 0) << r.Error;
  EXPECT_EQ(r.Error, "");
  const std::string token = "/soap:Envelope/soap:Header/wsse:Security/wsse:BinarySecurityToken";
  const size_t at = r.Output.find(token + "\twsu:Id\tX509-");
  ASSERT_NE(at, std::string::npos) << r.Output;
  const std::string tokenLine = r.Output.substr(at, r.Output.find('\n', at) + 1 - at);
  EXPECT_EQ(r.Output, "/soap:Envelope/soap:Header/Operation\tId\tMsgOperation\n" + tokenLine +
                          "/soap:Envelope/soap:Header/wsse:Security/wsu:Timestamp\twsu:Id\tTS-1\n"
                          "/soap:Envelope/soap:Header/wsse:Security/ds:Signature\tId\tSig-1\n"
                          "/soap:Envelope/soap:Body\tId\tMsgBody\n");

  // Two elements carry MsgBody: reported once, and the receiver refuses the message.
  r = Run("ids " + Path("dup.xml"));
  ASSERT_EQ(r.ExitCode, 0) << r.Error;
  EXPECT_EQ(r.Error,
            "kxsoap ids: warning: 2 elements carry the Id \"MsgBody\"; a receiver refuses a "
            "reference to it\n");
  EXPECT_NE(r.Output.find("/soap:Envelope/soap:Body/Copy\txml:id\tMsgBody\n"
                          "/soap:Envelope/soap:Body/Odd\tID\tq\"\\\\ \\t\xC3\xA9\\n\n"),
            std::string::npos)
      << r.Output;
  EXPECT_EQ(
      RunTool("verify --in " + Path("dup.xml") + " --cert " + TrustFixture("signer.pem")).ExitCode,
      1);

  r = Run("ids --json " + Path("dup.xml"));
  ASSERT_EQ(r.ExitCode, 0) << r.Error;
  EXPECT_EQ(PythonJson(r.Output, "[sorted(i) for i in d][0]"),
            R"(["attribute", "duplicate", "path", "value"])");
  EXPECT_EQ(PythonJson(r.Output, "[i['attribute'] for i in d]"),
            R"(["Id", "wsu:Id", "wsu:Id", "Id", "Id", "xml:id", "ID"])");
  EXPECT_EQ(PythonJson(r.Output, "[i['value'] for i in d if i['duplicate']]"),
            R"(["MsgBody", "MsgBody"])");
  EXPECT_EQ(PythonJson(r.Output, "d[-2]['path']"), "/soap:Envelope/soap:Body/Copy");
  EXPECT_EQ(PythonJson(r.Output, "d[-1]['value'] == 'q\"\\\\ \\t\\u00e9\\n'"), "true");

  EXPECT_EQ(Run("ids").ExitCode, 2);
  EXPECT_EQ(Run("ids " + Path("signed.xml") + " " + Path("dup.xml")).ExitCode, 2);
  WriteFile(Dir + "/broken.xml", "<a><b></a>");
  EXPECT_EQ(Run("ids " + Path("broken.xml")).ExitCode, 1);
}

TEST_F(CommandOutputs, VerifyJsonPerSignature) {
  const std::string chain =
      "--trust-ca " + TrustFixture("root.pem") + " --trust-ca " + TrustFixture("inter.pem");
  TCommandResult r = Run("verify --json --in " + Path("signed.xml") + " " + chain);
  ASSERT_EQ(r.ExitCode, 0) << r.Error;
  const std::string s = "d['signatures'][0]";
  EXPECT_EQ(PythonJson(r.Output, "len(d['signatures'])"), "1");
  EXPECT_EQ(PythonJson(r.Output, s + "['id']"), "Sig-1");
  EXPECT_EQ(PythonJson(r.Output, s + "['result']"), "verified");
  EXPECT_EQ(PythonJson(r.Output, s + "['signatureMethod']"),
            "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
  EXPECT_EQ(PythonJson(r.Output, s + "['signer']['subject']"),
            "C=DE, O=kxsoap trust tests, CN=Trust Signer");
  std::string fingerprint =
      kxtest::OpenSslX509(kxtest::Fixture("trust", "signer.pem"), "-fingerprint -sha1");
  std::string thumbprint;
  for (char c : fingerprint.substr(fingerprint.find('=') + 1)) {
    if (c != ':') thumbprint += c;
  }
  EXPECT_EQ(PythonJson(r.Output, s + "['signer']['thumbprint']"), thumbprint);
  EXPECT_EQ(PythonJson(r.Output, s + "['trust']"),
            R"({"checked": true, "trusted": true, "reason": ""})");
  EXPECT_EQ(PythonJson(r.Output, "[x['uri'] for x in " + s + "['references']]"),
            R"(["#MsgBody", "#MsgOperation", "#TS-1"])");
  EXPECT_EQ(
      PythonJson(r.Output, "[x['path'] for x in " + s + "['references']]"),
      R"(["/Envelope/Body", "/Envelope/Header/Operation", "/Envelope/Header/Security/Timestamp"])");
  EXPECT_EQ(PythonJson(r.Output, "{x['digestMethod'] for x in " + s +
                                     "['references']} == "
                                     "{'http://www.w3.org/2001/04/xmlenc#sha256'}"),
            "true");
  EXPECT_EQ(PythonJson(r.Output, "d['trusted']"), "true");

  // Verified but not trusted: exit 3 with the reason; without a trust option, not checked.
  struct Row {
    const char* Name;
    std::string Options;
    const char* Trust;
  } const rows[] = {
      {"an unrelated root", "--trust-ca " + TrustFixture("other-root.pem"),
       R"({"checked": true, "trusted": false, "reason": "the chain does not end at a trusted anchor"})"},
      {"no trust option", "", R"({"checked": false, "trusted": false, "reason": ""})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    r = Run("verify --json --in " + Path("signed.xml") + " " + row.Options);
    ASSERT_EQ(r.ExitCode, 3) << r.Error;
    EXPECT_EQ(PythonJson(r.Output, s + "['trust']"), row.Trust);
    EXPECT_EQ(PythonJson(r.Output, "d['trusted']"), "false");
  }

  // A refused message prints no JSON.
  WriteFile(Dir + "/tampered.xml", ReplaceOnce(ReadFile(Dir + "/signed.xml"), ">data<", ">date<"));
  r = Run("verify --json --in " + Path("tampered.xml") + " " + chain);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, "");
  EXPECT_NE(r.Error, "");
}

}  // namespace
}  // namespace kx
