// What the kxsoap tool takes from files, run as a user runs it: the envelope of compose, which
// goes out byte for byte or is refused when it holds a NUL byte or bytes that are not UTF-8, and
// the challenge of auth read from a file, for challenges too long for one argument, and input
// files that are pipes (no size to read ahead), as /dev/stdin or a FIFO.
#include <kxtest/kxFiles.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kx {
namespace {

using namespace std::string_literals;

struct TRun {
  int ExitCode;
  std::string Out;
  std::string Err;
};

TRun RunCli(const std::vector<std::string>& Args,
            std::vector<std::pair<std::string, std::string>> Env = {}) {
  std::vector<std::string> argv = {kxtest::KxsoapTool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  kxtest::TRunOptions options;
  options.Env = std::move(Env);
  const kxtest::TCommandResult r = kxtest::RunProgram(argv, options);
  return {r.ExitCode, r.Output, r.Error};
}

const std::string EnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><m:Ping "
    "xmlns:m=\"urn:m\">";
const std::string EnvelopeEnd = "</m:Ping></soap:Body></soap:Envelope>";

TEST(CliComposeEnvelope, ValidUtf8GoesOutByteForByte) {
  const kxtest::TScratchDir dir("cli-compose");
  struct Row {
    const char* Name;
    std::string Bytes;
  };
  const Row rows[] = {
      {"every sequence length",
       EnvelopeStart + "$ \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD" + EnvelopeEnd},
      {"a byte order mark stays in front", "\xEF\xBB\xBF" + EnvelopeStart + "x" + EnvelopeEnd},
      {"line breaks as they are",
       "<?xml version=\"1.0\"?>\r\n" + EnvelopeStart + "\r\n\t\n" + EnvelopeEnd + "\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    kxtest::WriteFile(dir.File("envelope.xml"), r.Bytes);
    const TRun run = RunCli({"compose", "--xml", dir.File("envelope.xml")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const size_t end = run.Out.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.substr(end + 4), r.Bytes);
    EXPECT_NE(run.Out.find("Content-Length: " + std::to_string(r.Bytes.size()) + "\r\n"),
              std::string::npos)
        << run.Out;
  }
}

TEST(CliComposeEnvelope, RefusesNulBytesAndBytesThatAreNotUtf8) {
  const kxtest::TScratchDir dir("cli-compose");
  const std::string file = dir.File("envelope.xml");
  const std::string at = std::to_string(EnvelopeStart.size() + 2);  // after "ab"
  struct Row {
    const char* Name;
    std::string Bytes;
    std::string Error;  // after "kxsoap compose: FILE: "
  };
  const Row rows[] = {
      {"NUL in the text", EnvelopeStart + "ab\0cd"s + EnvelopeEnd,
       "holds a NUL byte at offset " + at},
      {"NUL after the root element", EnvelopeStart + EnvelopeEnd + "\0"s,
       "holds a NUL byte at offset " + std::to_string(EnvelopeStart.size() + EnvelopeEnd.size())},
      {"FF FE in the text",
       EnvelopeStart +
           "ab\xFF\xFE"
           "cd" +
           EnvelopeEnd,
       "byte at offset " + at + " is not valid UTF-8"},
      {"a UTF-16 file", "\xFF\xFE<\0s\0"s, "byte at offset 0 is not valid UTF-8"},
      {"Latin-1", EnvelopeStart + "ab\xE9" + EnvelopeEnd,
       "byte at offset " + at + " is not valid UTF-8"},
      {"a sequence cut off by the end", EnvelopeStart + EnvelopeEnd + "\xE2\x82",
       "byte at offset " + std::to_string(EnvelopeStart.size() + EnvelopeEnd.size()) +
           " is not valid UTF-8"},
      {"the first of the two counts: NUL", EnvelopeStart + "ab\0\xFF"s + EnvelopeEnd,
       "holds a NUL byte at offset " + at},
      {"the first of the two counts: not UTF-8", EnvelopeStart + "ab\xFF\0"s + EnvelopeEnd,
       "byte at offset " + at + " is not valid UTF-8"},
  };
  kxtest::WriteFile(dir.File("note.txt"), "attached");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    kxtest::WriteFile(file, r.Bytes);
    // With an attachment as well: the envelope is refused before anything is written.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"compose", "--xml", file},
          std::vector<std::string>{"compose", "--xml", file, "--attach", dir.File("note.txt")}}) {
      const TRun run = RunCli(args);
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, "kxsoap compose: " + file + ": " + r.Error + "\n");
    }
  }
}

// The auth subcommand's arguments up to the challenge; the password comes from KX_CLI_PW.
std::vector<std::string> AuthArgs(const std::string& Scheme, std::vector<std::string> More) {
  std::vector<std::string> args = {
      "auth",   "--scheme", Scheme,           "--url",    "http://h/dir/index.html?q=1",
      "--user", "Mufasa",   "--password-env", "KX_CLI_PW"};
  args.insert(args.end(), More.begin(), More.end());
  return args;
}

const std::vector<std::pair<std::string, std::string>> AuthEnv = {{"KX_CLI_PW", "Circle Of Life"}};

TEST(CliAuthChallengeFile, GivesTheSameValueAsTheArgument) {
  const kxtest::TScratchDir dir("cli-auth");
  struct Row {
    const char* Scheme;
    const char* Challenge;  // Digest without qop: no client nonce, the same value every run
  };
  const Row rows[] = {
      {"basic", "Basic realm=\"WallyWorld\""},
      {"digest",
       "Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""},
  };
  for (const Row& r : rows) {
    const TRun argument = RunCli(AuthArgs(r.Scheme, {"--challenge", r.Challenge}), AuthEnv);
    ASSERT_EQ(argument.ExitCode, 0) << argument.Err;
    ASSERT_NE(argument.Out, "\n");
    for (const char* ending : {"", "\n", "\r\n"}) {
      SCOPED_TRACE(std::string(r.Scheme) + " " + testing::PrintToString(ending));
      kxtest::WriteFile(dir.File("challenge"), std::string(r.Challenge) + ending);
      const TRun file =
          RunCli(AuthArgs(r.Scheme, {"--challenge-file", dir.File("challenge")}), AuthEnv);
      EXPECT_EQ(file.ExitCode, 0) << file.Err;
      EXPECT_EQ(file.Out, argument.Out);
    }
  }
}

std::string Md5Hex(const std::string& Text) {
  kxtest::TRunOptions options;
  options.Input = Text;
  return kxtest::RunChecked({"openssl", "md5", "-r"}, options).substr(0, 32);
}

TEST(CliAuthChallengeFile, ChallengeLongerThanOneArgument) {
  // 200 KB each of realm and opaque value: more than the 128 KB the kernel lets one argument have.
  const kxtest::TScratchDir dir("cli-auth");
  const std::string realm(200 * 1024, 'r');
  const std::string opaque(200 * 1024, 'o');
  kxtest::WriteFile(dir.File("challenge"),
                    "Digest realm=\"" + realm + "\", nonce=\"n0nce\", opaque=\"" + opaque + "\"\n");
  const TRun run = RunCli(AuthArgs("digest", {"--challenge-file", dir.File("challenge")}), AuthEnv);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Without qop the response is MD5(HA1 ":" nonce ":" HA2), computed here by the openssl tool.
  const std::string ha1 = Md5Hex("Mufasa:" + realm + ":Circle Of Life");
  const std::string ha2 = Md5Hex("GET:/dir/index.html?q=1");
  EXPECT_EQ(run.Out, "Digest username=\"Mufasa\", realm=\"" + realm +
                         "\", uri=\"/dir/index.html?q=1\", nonce=\"n0nce\", opaque=\"" + opaque +
                         "\", response=\"" + Md5Hex(ha1 + ":n0nce:" + ha2) + "\"\n");
}

TEST(CliAuthChallengeFile, Errors) {
  const kxtest::TScratchDir dir("cli-auth");
  kxtest::WriteFile(dir.File("challenge"), "Basic realm=\"r\"\n");
  const TRun both = RunCli(AuthArgs("basic", {"--challenge", "Basic realm=\"r\"",
                                              "--challenge-file", dir.File("challenge")}),
                           AuthEnv);
  EXPECT_EQ(both.ExitCode, 2);
  EXPECT_EQ(both.Out, "");
  EXPECT_EQ(
      both.Err.rfind(
          "kxsoap auth: give --challenge or --challenge-file, not both\n\nUsage: kxsoap auth ", 0),
      0u)
      << both.Err;
  // Neither: the message that has always asked for a challenge.
  const TRun neither = RunCli(AuthArgs("basic", {}), AuthEnv);
  EXPECT_EQ(neither.ExitCode, 2);
  EXPECT_EQ(neither.Err.rfind("kxsoap auth: at least one --challenge is needed\n", 0), 0u)
      << neither.Err;

  const std::string missing = dir.File("no-such-challenge");
  const TRun unreadable = RunCli(AuthArgs("basic", {"--challenge-file", missing}), AuthEnv);
  EXPECT_EQ(unreadable.ExitCode, 1);
  EXPECT_EQ(unreadable.Out, "");
  EXPECT_EQ(unreadable.Err, "Cannot open file \"" + missing +
                                "\". No such file or directory: --challenge-file \"" + missing +
                                "\" (a challenge)\n");
  // For ntlm and negotiate the file's challenge is filtered by scheme like an argument's.
  const TRun other =
      RunCli(AuthArgs("negotiate", {"--challenge-file", dir.File("challenge")}), AuthEnv);
  EXPECT_EQ(other.ExitCode, 1);
  EXPECT_EQ(other.Err, "kxsoap auth: no negotiate challenge to answer\n");
}

TEST(CliInputFiles, PipesAreReadToTheirEnd) {
  // A size read from a pipe is -1: the whole input must still arrive, whatever its length.
  const std::string tool = kxtest::ShellQuote(kxtest::KxsoapTool());
  const std::string big(300000, 'x');
  const kxtest::TScratchDir dir("cli-pipes");
  kxtest::WriteFile(dir.Path() + "/big.txt", "<a>" + big + "</a>");
  struct Row {
    const char* Name;
    std::string Command;
    std::string Expected;
  };
  const Row rows[] = {
      {"c14n of /dev/stdin", "printf '<a  b=\"1\"/>' | " + tool + " c14n /dev/stdin",
       "<a b=\"1\"></a>"},
      {"c14n of a large pipe",
       "cat " + kxtest::ShellQuote(dir.Path() + "/big.txt") + " | " + tool + " c14n /dev/stdin",
       "<a>" + big + "</a>"},
      {"a password file that is a pipe",
       "printf 's3cret\\n' | " + tool +
           " auth --scheme basic --url http://h/ --user bob --challenge 'Basic realm=\"r\"' "
           "--password-file /dev/stdin",
       "Basic Ym9iOnMzY3JldA==\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const kxtest::TCommandResult run = kxtest::RunShell(r.Command);
    EXPECT_EQ(run.ExitCode, 0) << run.Error;
    EXPECT_EQ(run.Output, r.Expected);
  }
}

}  // namespace
}  // namespace kx
