// kxsoap sign --stream / --preserve-bytes: the tool prints the envelope's bytes with the
// Security header put in, the result verifies with kxsoap verify, and the options the stream
// does not take are usage errors that name them.
#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

std::string Fixture(const std::string& Name) { return kxtest::Fixture("xmlsec", Name); }

kxtest::TCommandResult Kxsoap(const std::vector<std::string>& Args, const std::string& Input = "") {
  kxtest::TRunOptions options;
  options.Env = {{"KX_PW", "kx-secret"}};
  options.Input = Input;
  std::vector<std::string> argv = {kxtest::KxsoapTool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return kxtest::RunProgram(argv, options);
}

const std::string Envelope =
    "<?xml version=\"1.0\"?>\r\n<soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n  <soap:Body>"
    "<m:Ping xmlns:m=\"urn:m\"  a='1'>data</m:Ping></soap:Body>\r\n</soap:Envelope>\r\n";

TEST(CliSignStream, PrintsTheBytesWithTheHeaderAndVerifies) {
  const kxtest::TScratchDir dir("cli-sign-stream");
  for (const char* flag : {"--stream", "--preserve-bytes"}) {
    SCOPED_TRACE(flag);
    const kxtest::TCommandResult signedRun =
        Kxsoap({"sign", "--in", "-", "--p12", Fixture("signer.p12"), "--password-env", "KX_PW",
                "--timestamp", "300", flag},
               Envelope);
    ASSERT_EQ(signedRun.ExitCode, 0) << signedRun.Error;
    const std::string& out = signedRun.Output;
    const std::size_t header = out.find("<soap:Header><wsse:Security");
    ASSERT_NE(header, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, header), Envelope.substr(0, header));
    EXPECT_NE(out.find("wsu:Timestamp"), std::string::npos);
    EXPECT_NE(out.find("<m:Ping xmlns:m=\"urn:m\"  a='1'>data</m:Ping></soap:Body>\r\n"
                       "</soap:Envelope>\r\n"),
              std::string::npos);
    kxtest::WriteFile(dir.File("signed.xml"), out);
    const kxtest::TCommandResult verified =
        Kxsoap({"verify", "--in", dir.File("signed.xml"), "--cert", Fixture("signer.pem")});
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output << verified.Error;
  }
}

TEST(CliSignStream, OptionsTheStreamDoesNotTake) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--key-ref", "ski"}, "--key-ref ski"},
      {{"--address", "To=urn:x"}, "--address"},
      {{"--key-class", "TkxXmlSKIKeyInfo"}, "--key-class"},
      {{"--action", "urn:a"}, "--action"},
  };
  for (const auto& [extra, named] : cases) {
    std::vector<std::string> args = {
        "sign", "--in", "-", "--p12", Fixture("signer.p12"), "--password-env", "KX_PW", "--stream"};
    args.insert(args.end(), extra.begin(), extra.end());
    const kxtest::TCommandResult r = Kxsoap(args, Envelope);
    EXPECT_EQ(r.ExitCode, 2) << named;
    EXPECT_NE(r.Error.find("--stream does not take " + named), std::string::npos) << r.Error;
  }
  const kxtest::TCommandResult refused = Kxsoap(
      {"sign", "--in", "-", "--p12", Fixture("signer.p12"), "--password-env", "KX_PW", "--stream"},
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>"
      "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/></soap:Header><soap:Body/>"
      "</soap:Envelope>");
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Error.find("already has a Security header"), std::string::npos)
      << refused.Error;
}

}  // namespace
}  // namespace kx
