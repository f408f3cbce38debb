// The crypto subcommands of the kxsoap tool: cert, chain, hash and bigint, run as a user would.
#include <kxtest/kxFiles.h>
#include <kxtest/kxPeers.h>
#include <kxtest/kxProcess.h>
#include "kxCryptoTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

using kxtest::OpenSslX509;
using kxtest::RunShell;
using kxtest::RunShellChecked;
using kxtest::ShellQuote;
using test::Fixture;

const std::string kTool = std::string(KX_BINARY_DIR) + "/bin/kxsoap";

// Runs the tool with the dates in a zone that is not UTC and a password in KX_P12_PASSWORD.
kxtest::TCommandResult Tool(const std::string& Args, const std::string& Password = "kx-secret") {
  return RunShell(ShellQuote(kTool) + " " + Args,
                  {.Env = {{"TZ", "XST-5:30"}, {"KX_P12_PASSWORD", Password}}});
}

// "Name: value" lines of one certificate block.
std::map<std::string, std::string> Fields(const std::string& Block) {
  std::map<std::string, std::string> fields;
  std::istringstream in(Block);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(": ");
    if (colon != std::string::npos)
      fields[line.substr(0, colon)] = line.substr(colon + 2);
    else if (!line.empty() && line.back() == ':')
      fields[line.substr(0, line.size() - 1)] = "";
  }
  return fields;
}

std::vector<std::string> Blocks(const std::string& Output) {
  std::vector<std::string> blocks;
  size_t start = 0, end;
  while ((end = Output.find("\n\n", start)) != std::string::npos) {
    blocks.push_back(Output.substr(start, end + 1 - start));
    start = end + 2;
  }
  blocks.push_back(Output.substr(start));
  return blocks;
}

TEST(CertCommand, DerFieldsMatchOpenSsl) {
  auto r = Tool("cert --der " + ShellQuote(Fixture("alice.der")));
  ASSERT_EQ(r.ExitCode, 0);
  auto f = Fields(r.Output);
  EXPECT_EQ(f.size(), 22u);
  EXPECT_EQ(f["SubjectDisplayName"], "Alice Example");
  EXPECT_EQ(f["IssuerDisplayName"], "kx Test Intermediate CA");
  EXPECT_EQ(f["EmailAddress"], "alice@example.org");
  EXPECT_EQ(f["SerialNumber"], "00A1B2");
  EXPECT_EQ(f["SerialNumberDecimal"], "41394");
  EXPECT_EQ(f["Version"], "2");
  std::string fingerprint = OpenSslX509(Fixture("alice.pem"), "-fingerprint -sha1");
  std::string thumbprint;
  for (char c : fingerprint.substr(fingerprint.find('=') + 1)) {
    if (c != ':') thumbprint += c;
  }
  EXPECT_EQ(f["Thumbprint"], thumbprint);
  EXPECT_EQ(f["PublicKeyLength"], "2048");
  EXPECT_EQ(f["PublicKeyAlgorithmLabel"], "RSA");
  EXPECT_EQ(f["SignatureAlgorithmLabel"], "sha256RSA");
  EXPECT_EQ(f["EnhancedKeyUsage"], "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4");
  EXPECT_EQ(f["HasPrivateKey"], "false");
  EXPECT_EQ(f["Issuer"], "C=DE, O=kxsoap tests, CN=kx Test Intermediate CA");
  EXPECT_EQ(f["IssuerReversed"], "CN=kx Test Intermediate CA, O=kxsoap tests, C=DE");
  // The end of validity in local time (+05:30 here), as `date` gives the same moment.
  std::string notAfter = OpenSslX509(Fixture("alice.pem"), "-enddate");
  std::string expected =
      RunShellChecked("TZ=XST-5:30 date -d " + ShellQuote(notAfter.substr(notAfter.find('=') + 1)) +
                      " +%Y-%m-%dT%H:%M:%S%:z");
  EXPECT_EQ(f["ValidTo"], expected);
}

TEST(CertCommand, Pkcs12PemAndAll) {
  auto one =
      Tool("cert --p12 " + ShellQuote(Fixture("alice.p12")) + " --password-env KX_P12_PASSWORD");
  ASSERT_EQ(one.ExitCode, 0);
  auto f = Fields(one.Output);
  EXPECT_EQ(f["HasPrivateKey"], "true");
  EXPECT_EQ(f["FriendlyName"], "Alice key");

  auto all = Tool("cert --p12 " + ShellQuote(Fixture("alice.p12")) +
                  " --password-env KX_P12_PASSWORD --all");
  ASSERT_EQ(all.ExitCode, 0);
  std::vector<std::string> blocks = Blocks(all.Output);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(Fields(blocks[0])["SubjectDisplayName"], "Alice Example");

  auto pem = Tool("cert --pem " + ShellQuote(Fixture("chain.pem")) + " --all");
  ASSERT_EQ(pem.ExitCode, 0);
  blocks = Blocks(pem.Output);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(Fields(blocks[1])["SubjectDisplayName"], "kx Test Intermediate CA");
  EXPECT_EQ(Fields(blocks[2])["SubjectDisplayName"], "kx Test Root CA");
  EXPECT_EQ(Fields(blocks[2])["SerialNumber"], "01");
  EXPECT_EQ(Blocks(Tool("cert --pem " + ShellQuote(Fixture("chain.pem"))).Output).size(), 1u);

  // An empty password file is the empty password.
  std::string dir = kxtest::ScratchDir("password");
  kxtest::WriteFile(dir + "/empty", "");
  auto empty = Tool("cert --p12 " + ShellQuote(Fixture("bob-empty.p12")) + " --password-file " +
                    ShellQuote(dir + "/empty"));
  ASSERT_EQ(empty.ExitCode, 0);
  EXPECT_EQ(Fields(empty.Output)["EmailAddress"], "bob@example.net");
  EXPECT_EQ(Fields(empty.Output)["SubjectKeyIdentifier"], "");
  kxtest::WriteFile(dir + "/line", "kx-secret\n");
  EXPECT_EQ(Tool("cert --p12 " + ShellQuote(Fixture("alice.p12")) + " --password-file " +
                 ShellQuote(dir + "/line"))
                .ExitCode,
            0);
}

TEST(CertCommand, Failures) {
  struct {
    std::string Args;
    int ExitCode;
  } const cases[] = {
      {"cert --p12 " + ShellQuote(Fixture("alice.p12")) + " --password-env KX_P12_PASSWORD",
       1},  // wrong password
      {"cert --p12 " + ShellQuote(Fixture("alice-truncated.p12")) +
           " --password-env KX_P12_PASSWORD",
       1},
      {"cert --der " + ShellQuote(Fixture("garbage.der")), 1},
      {"cert --pem " + ShellQuote(Fixture("alice.der")), 1},  // no PEM block
      {"cert --der " + ShellQuote(Fixture("no-such-file")), 1},
      {"cert --p12 " + ShellQuote(Fixture("alice.p12")), 2},  // no password option
      {"cert --p12 " + ShellQuote(Fixture("alice.p12")) + " --password kx-secret", 2},
      {"cert --der a --pem b", 2},
      {"cert", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    auto r = Tool(c.Args + " 2>&1", "wrong");
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Output;
    EXPECT_FALSE(r.Output.empty());
  }
}

TEST(ChainCommand, RootFirstWithStatuses) {
  auto r =
      Tool("chain --p12 " + ShellQuote(Fixture("alice.p12")) + " --password-env KX_P12_PASSWORD");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<std::string> blocks = Blocks(r.Output);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(Fields(blocks[0])["Certificate"], "kx Test Root CA");
  EXPECT_EQ(Fields(blocks[1])["Certificate"], "kx Test Intermediate CA");
  EXPECT_EQ(Fields(blocks[2])["Certificate"], "Alice Example");
  EXPECT_EQ(Fields(blocks[0])["TrustErrorStatus"].substr(0, 2), "0x");
  auto overall = Fields(blocks[3]);
  unsigned long error = std::stoul(overall["ChainTrustErrorStatus"], nullptr, 16);
  EXPECT_NE(error & 0x20, 0u);  // the test root is not trusted by the system
  EXPECT_EQ(overall["ChainTrustInfoStatus"].size(), 10u);
  EXPECT_EQ(Tool("chain --p12 " + ShellQuote(Fixture("alice.p12")) +
                     " --password-env KX_P12_PASSWORD 2>&1",
                 "bad")
                .ExitCode,
            1);
}

TEST(HashCommand, MatchesOpenSslAndPublishedVectors) {
  std::string file = Fixture("alice.der");
  for (const char* alg : {"md5", "sha1", "sha256", "sha384", "sha512"}) {
    SCOPED_TRACE(alg);
    std::string expected =
        kxtest::RunChecked({"openssl", "dgst", std::string("-") + alg, "-r", file});
    auto r = Tool(std::string("hash --alg ") + alg + " " + ShellQuote(file));
    ASSERT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Output, expected.substr(0, expected.find(' ')) + "\n");
  }
  // RFC 1319 examples (OpenSSL 3 has no MD2), through standard input.
  struct {
    const char* Input;
    const char* Digest;
  } const md2[] = {{"", "8350e5a3e24c153df2275c9f80692773"},
                   {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
                   {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"}};
  for (const auto& v : md2) {
    EXPECT_EQ(
        RunShell("printf %s " + ShellQuote(v.Input) + " | " + ShellQuote(kTool) + " hash --alg md2")
            .Output,
        std::string(v.Digest) + "\n");
  }
  EXPECT_EQ(Tool("hash --alg sha3 2>&1").ExitCode, 2);
  EXPECT_EQ(Tool("hash 2>&1").ExitCode, 2);
  EXPECT_EQ(Tool("hash --alg md5 /no/such/file 2>&1").ExitCode, 1);
}

TEST(BigIntCommand, Conversions) {
  EXPECT_EQ(Tool("bigint hex2dec 00FF").Output, "255\n");
  EXPECT_EQ(Tool("bigint hex2dec 0100000000000000000000").Output, "1208925819614629174706176\n");
  EXPECT_EQ(Tool("bigint dec2hex 65536").Output, "00010000\n");
  EXPECT_EQ(Tool("bigint dec2hex 0").Output, "0000\n");
  EXPECT_EQ(Tool("bigint dec2hex 12x4 2>&1").ExitCode, 1);
  EXPECT_EQ(Tool("bigint hex2dec XY 2>&1").ExitCode, 1);
  EXPECT_EQ(Tool("bigint up 5 2>&1").ExitCode, 2);
  EXPECT_EQ(Tool("bigint hex2dec 2>&1").ExitCode, 2);
}

}  // namespace
}  // namespace kx
