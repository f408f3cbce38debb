// kxsoap verify as a receiver's tool: trust through a pin, CA anchors, subject patterns and key
// sizes, the exit codes 0 (verified and trusted), 1 (refused), 2 (wrong options) and 3 (verified,
// signer not trusted or trust not checked), the signed element paths, and a rearranged message
// refused before any signature work.
#include "kxSoapTestSupport.h"

#include <kxtest/kxFixtures.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

std::string TrustFixture(const std::string& Name) {
  return ShellQuote(kxtest::Fixture("trust", Name));
}

class VerifyTrustCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("soap-verify-trust");
    WriteFile(Dir + "/in.xml", SampleEnvelope());
    const TCommandResult r =
        RunToolTo("sign --in " + Path("in.xml") + " --p12 " + TrustFixture("signer-chain.p12") +
                      " --password-env KX_P12_PASSWORD --ref MsgBody --ref MsgOperation",
                  Dir + "/signed.xml");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  std::string Path(const std::string& Name) const { return ShellQuote(Dir + "/" + Name); }
  TCommandResult Verify(const std::string& Options, const std::string& File = "signed.xml") {
    return RunTool("verify --in " + Path(File) + " " + Options);
  }
  std::string Dir;
};

TEST_F(VerifyTrustCommand, ExitCodesFollowTrust) {
  const std::string chain =
      "--trust-ca " + TrustFixture("root.pem") + " --trust-ca " + TrustFixture("inter.pem");
  struct Row {
    const char* Name;
    std::string Options;
    int ExitCode;
    const char* Trust;  // the signature's trust line
  };
  const Row rows[] = {
      {"no trust option", "", 3,
       "  Trust: not checked (no --cert, --p12, --trust-ca or --trust-system)\n"},
      {"through the root", chain, 0, "  Trust: trusted\n"},
      {"pinned", "--cert " + TrustFixture("signer.pem"), 0, "  Trust: trusted\n"},
      {"an unrelated root", "--trust-ca " + TrustFixture("other-root.pem"), 3,
       "  Trust: not trusted: the chain does not end at a trusted anchor\n"},
      {"a subject that matches", chain + " --subject '.*CN=Trust Signer'", 0, "  Trust: trusted\n"},
      {"a subject that does not", chain + " --subject 'CN=Trust Signer'", 3,
       "  Trust: not trusted: the subject matches no pattern\n"},
      {"a larger key asked for", chain + " --min-key-bits 4096", 3,
       "  Trust: not trusted: the RSA key has 2048 bits, fewer than 4096\n"},
      {"strict profile", chain + " --profile strict", 0, "  Trust: trusted\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const TCommandResult out = Verify(r.Options);
    EXPECT_EQ(out.ExitCode, r.ExitCode) << out.Output;
    EXPECT_NE(out.Output.find("Signature 1: verified\n"), std::string::npos) << out.Output;
    EXPECT_NE(out.Output.find(r.Trust), std::string::npos) << out.Output;
  }

  // What was covered, by path of local names.
  const TCommandResult out = Verify(chain);
  EXPECT_NE(out.Output.find("  Reference: #MsgBody\n    Element: /Envelope/Body\n"),
            std::string::npos);
  EXPECT_NE(
      out.Output.find("  Reference: #MsgOperation\n    Element: /Envelope/Header/Operation\n"),
      std::string::npos);

  // The system store alone does not know this test root; without --subject it warns.
  const TCommandResult system = Verify("--trust-system");
  EXPECT_EQ(system.ExitCode, 3) << system.Output;
  EXPECT_NE(system.Output.find("warning: --trust-system without --subject"), std::string::npos)
      << system.Output;
}

TEST_F(VerifyTrustCommand, RefusalsAndUsage) {
  const std::string text = ReadFile(Dir + "/signed.xml");
  WriteFile(Dir + "/tampered.xml", ReplaceOnce(text, ">data<", ">date<"));
  TCommandResult out = Verify("--cert " + TrustFixture("signer.pem"), "tampered.xml");
  EXPECT_EQ(out.ExitCode, 1);
  EXPECT_EQ(out.Output, "Digest values differ: reference \"#MsgBody\"\n");

  // A hundred copies of the signature: refused before any of them is checked.
  const size_t from = text.find("<ds:Signature ");
  const std::string signature = text.substr(from, text.find("</ds:Signature>") + 15 - from);
  std::string copies;
  for (int i = 0; i < 100; ++i) copies += signature;
  WriteFile(Dir + "/copies.xml", ReplaceOnce(text, signature, copies));
  out = Verify("--cert " + TrustFixture("signer.pem"), "copies.xml");
  EXPECT_EQ(out.ExitCode, 1);
  EXPECT_EQ(out.Output, "The Security header holds more signatures than allowed\n");

  EXPECT_EQ(Verify("--min-key-bits many").ExitCode, 2);
  EXPECT_EQ(Verify("--profile lax").ExitCode, 2);
  const TCommandResult help = RunTool("verify --help");
  EXPECT_EQ(help.ExitCode, 0);
  for (const char* text :
       {"--trust-ca FILE", "--trust-system", "--subject REGEX", "--min-key-bits N", "--profile",
        "Exit codes: 0 every signature verified"})
    EXPECT_NE(help.Output.find(text), std::string::npos) << text << "\n" << help.Output;
}

}  // namespace
}  // namespace kx
