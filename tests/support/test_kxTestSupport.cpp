// The tests' support itself: commands see their input and environment and hand back both streams
// and the exit code, a program that cannot start is an error, children are stopped and reaped,
// scratch folders go with their owner, and the fixture script refuses a set it does not know.
#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using kxtest::RunProgram;
using kxtest::RunShell;
using kxtest::TCommandResult;

TEST(TestSupportRun, StreamsExitCodesAndEnvironment) {
  struct Row {
    const char* Name;
    std::string Command;
    kxtest::TRunOptions Options;
    int ExitCode;
    std::string Output, Error;
  };
  const Row rows[] = {
      {"streams apart", "printf out; printf err >&2; exit 3", {}, 3, "out", "err"},
      {"streams merged in order",
       "printf a; printf b >&2; printf c",
       {.MergeError = true},
       0,
       "abc",
       ""},
      {"input bytes exactly",
       "cat",
       {.Input = std::string("x\0y\r\n", 5)},
       0,
       std::string("x\0y\r\n", 5),
       ""},
      {"no input is an empty file", "wc -c", {}, 0, "0\n", ""},
      {"environment added and replaced",
       "printf %s-%s \"$KX_ONE\" \"$HOME\"",
       {.Env = {{"KX_ONE", "1"}, {"HOME", "/nowhere"}}},
       0,
       "1-/nowhere",
       ""},
      {"a signal's end", "kill -TERM $$", {}, 128 + 15, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const TCommandResult r = RunShell(row.Command, row.Options);
    EXPECT_EQ(r.ExitCode, row.ExitCode);
    EXPECT_EQ(r.Output, row.Output);
    EXPECT_EQ(r.Error, row.Error);
  }
}

TEST(TestSupportRun, ArgumentsReachTheProgramUnsplit) {
  const TCommandResult r = RunProgram({"printf", "[%s]", "two words", "it's", "$HOME", ""});
  EXPECT_EQ(r.Output, "[two words][it's][$HOME][]");
  EXPECT_EQ(RunShell("printf %s " + kxtest::ShellQuote("it's $HOME")).Output, "it's $HOME");
}

TEST(TestSupportRun, BothStreamsFullAtOnceDoNotBlock) {
  // More than a pipe holds on each stream, written alternately, and input larger than a pipe.
  const std::string input(1 << 20, 'i');
  const TCommandResult r = RunShell(
      "cat >/dev/null; head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2", {.Input = input});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output.size(), 300000u);
  EXPECT_EQ(r.Error.size(), 300000u);
}

TEST(TestSupportRun, FailuresAreErrors) {
  EXPECT_THROW(RunProgram({"/no/such/program"}), std::runtime_error);
  EXPECT_THROW(RunProgram({}), std::invalid_argument);
  EXPECT_EQ(kxtest::RunChecked({"printf", "a\nb\r\n\n"}), "a\nb");
  EXPECT_THROW(kxtest::RunShellChecked("exit 1"), std::runtime_error);
}

TEST(TestSupportChild, WaitAndStop) {
  kxtest::TChildProcess done({"sh", "-c", "exit 7"});
  EXPECT_EQ(done.Wait(), 7);
  EXPECT_EQ(done.Wait(), 7);
  kxtest::TChildProcess sleeper({"sleep", "60"}, true);
  EXPECT_EQ(sleeper.Stop(), 128 + 15);
  EXPECT_THROW(kxtest::TChildProcess({"/no/such/program"}), std::runtime_error);
}

TEST(TestSupportFiles, ScratchFoldersGoWithTheirOwner) {
  std::string kept;
  {
    const kxtest::TScratchDir dir("support");
    kept = dir.Path();
    kxtest::WriteFile(dir.File("a.bin"), std::string("\0\xff", 2));
    std::filesystem::create_directories(dir.File("sub/deeper"));
    EXPECT_EQ(kxtest::ReadBytes(dir.File("a.bin")), (std::vector<uint8_t>{0x00, 0xFF}));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  const std::string again = kxtest::ScratchDir("reused");
  kxtest::WriteFile(again + "/left", "x");
  EXPECT_EQ(kxtest::ScratchDir("reused"), again);
  EXPECT_TRUE(std::filesystem::is_empty(again));
  EXPECT_THROW(kxtest::ReadFile(again + "/missing"), std::runtime_error);
}

TEST(TestSupportFixtures, UnknownSetFails) {
  EXPECT_THROW(kxtest::FixtureDir("no-such-set"), std::runtime_error);
}

TEST(TestSupportPeers, HexAndOpenSslHelpers) {
  EXPECT_EQ(kxtest::Hex(std::string("\x00\x7f\xff", 3)), "007fff");
  EXPECT_EQ(kxtest::OpenSslBase64("any carnal pleas"), "YW55IGNhcm5hbCBwbGVhcw==");
  EXPECT_THROW(kxtest::OpenSslRsa("-sign", "k", kxtest::TRsaKey::Private, "", "in"),
               std::invalid_argument);
}

}  // namespace
