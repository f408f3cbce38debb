// The compose and parse subcommands of the kxsoap tool: a SOAP message with two attachments
// composes as multipart/related, parses back into its parts and composes again to the same
// bytes; a single envelope composes as a plain SOAP body; broken input is refused.
#include "kxSoapTestSupport.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

using namespace soaptest;

class ComposeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = ScratchDir("soap-compose-cli");
    WriteFile(Path("envelope.xml"), SampleEnvelope());
  }
  std::string Path(const std::string& Name) const { return Dir + "/" + Name; }
  std::string Dir;
};

TEST_F(ComposeCommands, MultipartMessageParsesAndComposesToTheSameBytes) {
  // Binary bytes of every value, and a text that looks like a delimiter without being one.
  std::string binary;
  for (int i = 0; i < 512; ++i) binary += static_cast<char>(i % 256);
  WriteFile(Path("picture.png"), binary);
  WriteFile(Path("note.txt"), "first line\r\n--not-the-boundary\r\n");
  TCommandResult r = RunToolTo("compose --xml " + ShellQuote(Path("envelope.xml")) + " --attach " +
                                   ShellQuote(Path("picture.png") + ":image/png") + " --attach " +
                                   ShellQuote(Path("note.txt")),
                               Path("message.txt"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string composed = ReadFile(Path("message.txt"));
  const size_t end = composed.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::string header = composed.substr(0, end);
  EXPECT_NE(header.find("Content-Type: multipart/related; boundary="), std::string::npos) << header;
  EXPECT_NE(header.find("; type=text/xml; start=<soap-envelope>"), std::string::npos) << header;
  EXPECT_NE(header.find("Content-Length: " + std::to_string(composed.size() - end - 4)),
            std::string::npos)
      << header;
  EXPECT_NE(composed.find(binary), std::string::npos);

  r = RunTool("parse --in " + ShellQuote(Path("message.txt")));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("Content-Type: multipart/related\n"), std::string::npos) << r.Output;
  const std::string parts = r.Output.substr(r.Output.find("Part 1"));
  EXPECT_EQ(
      parts,
      "Part 1: xml\n  Content-Type: text/xml\n  Charset: utf-8\n  Content-ID: <soap-envelope>\n  "
      "Size: " +
          std::to_string(SampleEnvelope().size()) +
          "\n"
          "Part 2: attachment\n  Content-Type: image/png\n  Content-ID: <picture.png>\n  Size: "
          "512\n"
          "Part 3: attachment\n  Content-Type: application/octet-stream\n  Content-ID: <note.txt>\n"
          "  Size: 32\n");

  r = RunToolTo("parse --recompose --in " + ShellQuote(Path("message.txt")), Path("again.txt"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(ReadFile(Path("again.txt")), composed);
}

TEST_F(ComposeCommands, SingleEnvelopeIsAPlainSoapBody) {
  TCommandResult r =
      RunToolTo("compose --xml " + ShellQuote(Path("envelope.xml")), Path("message.txt"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string composed = ReadFile(Path("message.txt"));
  EXPECT_NE(composed.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
  EXPECT_EQ(composed.substr(composed.find("\r\n\r\n") + 4), SampleEnvelope());
  r = RunTool("parse --in " + ShellQuote(Path("message.txt")));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("Part 1: xml\n"), std::string::npos);
  EXPECT_EQ(r.Output.find("Part 2"), std::string::npos);
  r = RunToolTo("parse --recompose --in " + ShellQuote(Path("message.txt")), Path("again.txt"));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(ReadFile(Path("again.txt")), composed);
}

TEST_F(ComposeCommands, BrokenInputIsRefused) {
  WriteFile(Path("no-header.txt"), "Content-Type: text/xml");
  EXPECT_EQ(RunTool("parse --in " + ShellQuote(Path("no-header.txt"))).ExitCode, 1);
  // A multipart body that ends before its closing delimiter.
  WriteFile(Path("cut.txt"),
            "Content-Type: multipart/related; boundary=b1; "
            "type=text/xml\r\n\r\n--b1\r\nContent-Type: text/xml\r\n\r\n<a/>");
  EXPECT_EQ(RunTool("parse --in " + ShellQuote(Path("cut.txt"))).ExitCode, 1);
  EXPECT_EQ(RunTool("compose --xml " + ShellQuote(Path("envelope.xml")) + " --attach " +
                    ShellQuote(Path("missing.bin")))
                .ExitCode,
            1);
  EXPECT_EQ(RunTool("compose").ExitCode, 2);
}

}  // namespace
}  // namespace kx
