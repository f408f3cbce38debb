// The crypto subcommands of the kxsoap tool: cert, chain, hash and bigint, and --version, run as a
// user would.
#include <kxtest/kxFiles.h>
#include <kxtest/kxPeers.h>
#include <kxtest/kxProcess.h>
#include "kxCryptoTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

using kxtest::OpenSslX509;
using kxtest::PythonJson;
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
  // The X.509 version number, as openssl's text says it: "Version: 3 (0x2)".
  EXPECT_EQ(f["Version"], "3");
  EXPECT_NE(OpenSslX509(Fixture("alice.pem"), "-text").find("Version: 3 (0x2)"), std::string::npos);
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

// Every field of --json is the value of its line (the JSON name is the line's name with a
// lower-case first letter; enhanced key usage an array, numbers and the private key flag as
// JSON numbers and booleans), for each certificate of a chain and a version 1 certificate.
TEST(CertCommand, JsonHasTheFieldsOfTheLines) {
  const std::string flatten =
      "'\\n'.join(k[0].upper() + k[1:] + ': ' + (','.join(v) if isinstance(v, list) else "
      "('true' if v else 'false') if isinstance(v, bool) else str(v)) for k, v in d[%d].items())";
  struct Row {
    std::string Args;
    size_t Count;
    const char* Version;  // of the first certificate
  } const rows[] = {
      {"--pem " + ShellQuote(Fixture("chain.pem")) + " --all", 3, "3"},
      {"--p12 " + ShellQuote(Fixture("alice.p12")) + " --password-env KX_P12_PASSWORD", 1, "3"},
      {"--pem " + ShellQuote(Fixture("carol.pem")), 1, "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Args);
    auto text = Tool("cert " + row.Args);
    auto json = Tool("cert " + row.Args + " --json");
    ASSERT_EQ(json.ExitCode, 0) << json.Output;
    ASSERT_EQ(PythonJson(json.Output, "len(d)"), std::to_string(row.Count));
    EXPECT_EQ(PythonJson(json.Output, "d[0]['version']"), row.Version);
    EXPECT_EQ(PythonJson(json.Output, "type(d[0]['publicKeyLength']).__name__"), "int");
    std::vector<std::string> blocks = Blocks(text.Output);
    ASSERT_EQ(blocks.size(), row.Count);
    for (size_t i = 0; i < row.Count; ++i) {
      SCOPED_TRACE(i);
      char expression[512];
      std::snprintf(expression, sizeof expression, flatten.c_str(), static_cast<int>(i));
      auto lines = Fields(blocks[i]);
      auto fields = Fields(PythonJson(json.Output, expression) + "\n");
      EXPECT_EQ(fields.size(), lines.size() - 2);  // all but the names in reversed order
      for (const auto& [name, value] : fields) EXPECT_EQ(value, lines[name]) << name;
    }
  }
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
  // The test root is not trusted by the system: verdict 3.
  ASSERT_EQ(r.ExitCode, 3) << r.Output;
  std::vector<std::string> blocks = Blocks(r.Output);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(Fields(blocks[0])["Certificate"], "kx Test Root CA");
  EXPECT_EQ(Fields(blocks[1])["Certificate"], "kx Test Intermediate CA");
  EXPECT_EQ(Fields(blocks[2])["Certificate"], "Alice Example");
  EXPECT_EQ(Fields(blocks[0])["TrustErrorStatus"], "0x00000020");
  EXPECT_EQ(Fields(blocks[0])["TrustErrors"], "untrusted-root");
  EXPECT_EQ(Fields(blocks[0])["TrustInfo"], "key-match-issuer, self-signed, preferred-issuer");
  EXPECT_EQ(Fields(blocks[2])["TrustErrors"], "none");
  auto overall = Fields(blocks[3]);
  unsigned long error = std::stoul(overall["ChainTrustErrorStatus"], nullptr, 16);
  EXPECT_NE(error & 0x20, 0u);
  EXPECT_EQ(overall["ChainTrustErrors"], "untrusted-root");
  EXPECT_EQ(overall["ChainTrustInfoStatus"].size(), 10u);
  EXPECT_EQ(overall["Chain"], "not trusted");
  EXPECT_EQ(Tool("chain --p12 " + ShellQuote(Fixture("alice.p12")) +
                     " --password-env KX_P12_PASSWORD 2>&1",
                 "bad")
                .ExitCode,
            1);
}

// OpenSSL reads the system store from SSL_CERT_FILE when it is set: with the test root there,
// the chain is trusted (exit 0); an unrelated store leaves it untrusted (exit 3). --json gives
// the same statuses.
TEST(ChainCommand, TrustedThroughTheSystemStoreAndJson) {
  const std::string args = ShellQuote(kTool) + " chain --p12 " + ShellQuote(Fixture("alice.p12")) +
                           " --password-env KX_P12_PASSWORD";
  auto run = [&](const std::string& Store, const std::string& Options) {
    return RunShell(args + Options,
                    {.Env = {{"KX_P12_PASSWORD", "kx-secret"}, {"SSL_CERT_FILE", Store}}});
  };
  const std::string root = Fixture("root.pem");
  const std::string other = Fixture("bob.pem");  // self-signed, issued nothing here
  struct Row {
    const char* Name;
    std::string Store;
    int ExitCode;
    const char* Errors;  // the chain's words
    const char* Trusted;
  } const rows[] = {
      {"the test root", root, 0, "[]", "true"},
      {"another root", other, 3, "[\"untrusted-root\"]", "false"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    auto text = run(row.Store, "");
    EXPECT_EQ(text.ExitCode, row.ExitCode) << text.Output;
    auto json = run(row.Store, " --json");
    ASSERT_EQ(json.ExitCode, row.ExitCode) << json.Output << json.Error;
    EXPECT_EQ(PythonJson(json.Output, "d['trustErrorStatusWords']"), row.Errors);
    EXPECT_EQ(PythonJson(json.Output, "d['trusted']"), row.Trusted);
    EXPECT_EQ(PythonJson(json.Output, "[c['subjectDisplayName'] for c in d['certificates']]"),
              "[\"kx Test Root CA\", \"kx Test Intermediate CA\", \"Alice Example\"]");
    // Each element's statuses as the text gives them.
    std::vector<std::string> blocks = Blocks(text.Output);
    ASSERT_EQ(blocks.size(), 4u);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      auto f = Fields(blocks[static_cast<size_t>(i)]);
      const std::string c = "d['certificates'][" + std::to_string(i) + "]";
      EXPECT_EQ(PythonJson(json.Output, c + "['trustErrorStatus']"), f["TrustErrorStatus"]);
      EXPECT_EQ(PythonJson(json.Output, c + "['trustInfoStatus']"), f["TrustInfoStatus"]);
      EXPECT_EQ(PythonJson(json.Output, "', '.join(" + c + "['trustInfoStatusWords']) or 'none'"),
                f["TrustInfo"]);
      EXPECT_EQ(PythonJson(json.Output, c + "['thumbprint']"), f["Thumbprint"]);
    }
    EXPECT_EQ(Fields(blocks[3])["Chain"], row.ExitCode == 0 ? "trusted" : "not trusted");
  }
  const auto help = Tool("chain --help");
  EXPECT_NE(help.Output.find("Exit codes: 0 the chain is trusted"), std::string::npos);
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

// kxsoap --version: the project's version, then OpenSSL as the library linked here reports
// itself and libxml2 as xmllint reports it ("using libxml version 20914").
TEST(VersionCommand, ProjectAndLibraryVersions) {
  std::ifstream cache(std::string(KX_BINARY_DIR) + "/CMakeCache.txt");
  std::string line, project;
  while (std::getline(cache, line)) {
    if (line.rfind("CMAKE_PROJECT_VERSION:STATIC=", 0) == 0)
      project = line.substr(line.find('=') + 1);
  }
  ASSERT_FALSE(project.empty());
  const std::string xmllint = kxtest::RunProgram({"xmllint", "--version"}).Error;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xmllint, m, std::regex("libxml version ([0-9]+)"))) << xmllint;
  const int number = std::stoi(m[1]);
  const std::string libxml = std::to_string(number / 10000) + "." +
                             std::to_string(number / 100 % 100) + "." +
                             std::to_string(number % 100);

  auto r = Tool("--version");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, "kxsoap " + project + "\n" + OpenSSL_version(OPENSSL_VERSION) + "\nlibxml2 " +
                          libxml + "\n");
  EXPECT_EQ(Tool("--version extra 2>&1").ExitCode, 2);
  EXPECT_NE(Tool("--help").Output.find("kxsoap --version"), std::string::npos);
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
