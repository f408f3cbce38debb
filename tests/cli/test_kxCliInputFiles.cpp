// What the kxsoap tool takes from files, run as a user runs it: the envelope of compose, which
// goes out byte for byte or is refused when it holds a NUL byte or bytes that are not UTF-8.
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

TRun RunCli(const std::vector<std::string>& Args, std::vector<std::pair<std::string, std::string>> Env = {}) {
  std::vector<std::string> argv = {kxtest::KxsoapTool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  kxtest::TRunOptions options;
  options.Env = std::move(Env);
  const kxtest::TCommandResult r = kxtest::RunProgram(argv, options);
  return {r.ExitCode, r.Output, r.Error};
}

const std::string EnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><m:Ping xmlns:m=\"urn:m\">";
const std::string EnvelopeEnd = "</m:Ping></soap:Body></soap:Envelope>";

TEST(CliComposeEnvelope, ValidUtf8GoesOutByteForByte) {
  const kxtest::TScratchDir dir("cli-compose");
  struct Row {
    const char* Name;
    std::string Bytes;
  };
  const Row rows[] = {
      {"every sequence length", EnvelopeStart + "$ \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD" + EnvelopeEnd},
      {"a byte order mark stays in front", "\xEF\xBB\xBF" + EnvelopeStart + "x" + EnvelopeEnd},
      {"line breaks as they are", "<?xml version=\"1.0\"?>\r\n" + EnvelopeStart + "\r\n\t\n" + EnvelopeEnd + "\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    kxtest::WriteFile(dir.File("envelope.xml"), r.Bytes);
    const TRun run = RunCli({"compose", "--xml", dir.File("envelope.xml")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const size_t end = run.Out.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.substr(end + 4), r.Bytes);
    EXPECT_NE(run.Out.find("Content-Length: " + std::to_string(r.Bytes.size()) + "\r\n"), std::string::npos) << run.Out;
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
      {"NUL in the text", EnvelopeStart + "ab\0cd"s + EnvelopeEnd, "holds a NUL byte at offset " + at},
      {"NUL after the root element", EnvelopeStart + EnvelopeEnd + "\0"s,
       "holds a NUL byte at offset " + std::to_string(EnvelopeStart.size() + EnvelopeEnd.size())},
      {"FF FE in the text", EnvelopeStart + "ab\xFF\xFE" "cd" + EnvelopeEnd, "byte at offset " + at + " is not valid UTF-8"},
      {"a UTF-16 file", "\xFF\xFE<\0s\0"s, "byte at offset 0 is not valid UTF-8"},
      {"Latin-1", EnvelopeStart + "ab\xE9" + EnvelopeEnd, "byte at offset " + at + " is not valid UTF-8"},
      {"a sequence cut off by the end", EnvelopeStart + EnvelopeEnd + "\xE2\x82",
       "byte at offset " + std::to_string(EnvelopeStart.size() + EnvelopeEnd.size()) + " is not valid UTF-8"},
      {"the first of the two counts: NUL", EnvelopeStart + "ab\0\xFF"s + EnvelopeEnd, "holds a NUL byte at offset " + at},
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

}  // namespace
}  // namespace kx
