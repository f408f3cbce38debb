// The option tables of the kxsoap tool, run as a user runs it: scanning against a subcommand's
// table (values, flags, unknown options, repetitions), the secret options, and --help derived
// from the table.
#include <kxtest/kxFiles.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kx {
namespace {

// What a finished run leaves behind; standard output and standard error are kept apart because
// usage errors must appear in the second alone.
struct TRun {
  int ExitCode;
  std::string Out;
  std::string Err;
};

// Runs the tool with Args and Input on standard input; Env adds variables to its environment.
TRun RunCli(const std::vector<std::string>& Args, const std::string& Input = std::string(),
            std::vector<std::pair<std::string, std::string>> Env = {}) {
  std::vector<std::string> argv = {kxtest::KxsoapTool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  kxtest::TRunOptions options;
  // Most subcommands tested here, such as hash and translate, read their data from standard input.
  options.Input = Input;
  options.Env = std::move(Env);
  const kxtest::TCommandResult r = kxtest::RunProgram(argv, options);
  return {r.ExitCode, r.Output, r.Error};
}

// Each row breaks one rule of the scanner and must end with exit code 2, an empty standard output,
// the message and then the usage of the subcommand.
TEST(CliOptions, ScanningAgainstTheTable) {
  struct Row {
    const char* Name;
    // The first element must be the subcommand: the check for the usage text builds its heading
    // from Args[0].
    std::vector<std::string> Args;
    const char* Error;  // what standard error starts with
  };
  // An argument that begins with two dashes is not taken as a value, so "--to --from utf-8"
  // reports --to as lacking one. An equals sign counts as an inline value even with nothing after
  // it, which is why "--recompose=" is refused. Unknown options are reported by name alone,
  // without "=1".
  const Row rows[] = {
      {"value option at the end",
       {"translate", "--to"},
       "kxsoap translate: option --to needs a value\n"},
      {"value option before an option",
       {"translate", "--to", "--from", "utf-8"},
       "kxsoap translate: option --to needs a value\n"},
      {"value option in the middle",
       {"verify", "--in", "--cert", "x.pem"},
       "kxsoap verify: option --in needs a value\n"},
      {"flag with an inline value",
       {"encode", "--single-line=yes"},
       "kxsoap encode: option --single-line takes no value\n"},
      {"flag with an empty inline value",
       {"parse", "--recompose=", "--in", "x"},
       "kxsoap parse: option --recompose takes no value\n"},
      {"unknown option",
       {"hash", "--alg", "md5", "--bogus"},
       "kxsoap hash: unknown option --bogus\n"},
      {"unknown option with an inline value",
       {"hash", "--bogus=1", "--alg", "md5"},
       "kxsoap hash: unknown option --bogus\n"},
      {"option of another subcommand",
       {"encode", "--in", "x"},
       "kxsoap encode: unknown option --in\n"},
      {"a flag leaves the next argument positional",
       {"urlencode", "--form", "extra"},
       "kxsoap urlencode: unexpected argument 'extra'\n"},
      {"a secret option the run does not read",
       {"verify", "--in", "/no/such/file", "--password-env", "HOME"},
       "kxsoap verify: unknown option --password-env\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // The input "x" is there for subcommands that read standard input; none of the rows should get
    // as far as using it.
    const TRun run = RunCli(r.Args, "x");
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test; the
    // usage text that follows is left to the next check.
    EXPECT_EQ(run.Err.rfind(r.Error, 0), 0u) << run.Err;
    // The message is followed by the subcommand's usage.
    EXPECT_NE(run.Err.find("\n\nUsage: kxsoap " + r.Args[0] + " "), std::string::npos) << run.Err;
  }
}

TEST(CliOptions, ValueFormsAndRepetition) {
  // --name=value, --name value, and a value that starts with one dash.
  EXPECT_EQ(RunCli({"hash", "--alg=md5"}, "abc").Out, "900150983cd24fb0d6963f7d28e17f72\n");
  // Both spellings must give the MD5 of "abc", so the separate value is taken as the algorithm and
  // not as a positional argument.
  EXPECT_EQ(RunCli({"hash", "--alg", "md5"}, "abc").Out, "900150983cd24fb0d6963f7d28e17f72\n");
  // One leading dash does not make an option: "-5" is taken as the value, where two dashes would
  // give "needs a value". The exit code alone is checked, as the point is the scanning.
  EXPECT_EQ(RunCli({"encode", "--chars-per-line", "-5"}, "x").ExitCode, 0);
  // An option that is not repeatable, given twice: the last value counts.
  EXPECT_EQ(RunCli({"hash", "--alg", "sha1", "--alg", "md5"}, "abc").Out,
            "900150983cd24fb0d6963f7d28e17f72\n");
  // The input is U+00E9 in UTF-8. KOI8-R has no such character, so the same two bytes can come out
  // only if the second --to is the one in force.
  const TRun last = RunCli({"translate", "--to", "koi8-r", "--to", "utf-8"}, "\xC3\xA9");
  EXPECT_EQ(last.ExitCode, 0) << last.Err;
  EXPECT_EQ(last.Out, "\xC3\xA9");
  // A flag given twice is still the flag.
  EXPECT_EQ(RunCli({"urlencode", "--form", "--form"}, "a b").Out, "a+b");
}

// The first part covers refused combinations, for the key password and for the user password of
// sign; the second shows that a secret gives the same result from a variable and from a file.
TEST(CliOptions, SecretPairs) {
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    const char* Error;
  };
  // The paths do not exist on purpose: the expected messages are about the options, so these
  // checks must come before the tool opens its files.
  const std::vector<std::string> sign = {
      "sign", "--in", "/no/such/in.xml", "--p12", "/no/such.p12", "--ref", "Body"};
  // Works on a copy of the base command, so that the options of one row do not reach the next.
  auto with = [&sign](std::vector<std::string> More) {
    std::vector<std::string> all = sign;
    all.insert(all.end(), More.begin(), More.end());
    return all;
  };
  // The rows about the user password also give --password-env, because a missing key password
  // would be an error of its own. An option that has no meaning in the run counts as unknown:
  // --user-password-env is refused without --username, and for auth, which uses --password-env.
  const Row rows[] = {
      {"no key password",
       {"chain", "--p12", "/no/such.p12"},
       "kxsoap chain: a password is needed: --password-env VAR or --password-file FILE\n"},
      {"both key password options",
       {"chain", "--p12", "/no/such.p12", "--password-env", "HOME", "--password-file", "/x"},
       "kxsoap chain: give --password-env or --password-file, not both\n"},
      {"no user password", with({"--password-env", "HOME", "--username", "bob"}),
       "kxsoap sign: --user-password-env VAR or --user-password-file FILE is needed\n"},
      {"both user password options",
       with({"--password-env", "HOME", "--username", "bob", "--user-password-env", "HOME",
             "--user-password-file", "/x"}),
       "kxsoap sign: give --user-password-env or --user-password-file, not both\n"},
      {"user password without a user",
       with({"--password-env", "HOME", "--user-password-env", "HOME"}),
       "kxsoap sign: unknown option --user-password-env\n"},
      {"auth has one secret only",
       {"auth", "--scheme", "basic", "--url", "http://h/", "--user", "u", "--user-password-env",
        "HOME", "--challenge", "Basic realm=\"r\""},
       "kxsoap auth: unknown option --user-password-env\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const TRun run = RunCli(r.Args);
    EXPECT_EQ(run.ExitCode, 2);
    // Only the start is compared, because the usage text follows the message.
    EXPECT_EQ(run.Err.rfind(r.Error, 0), 0u) << run.Err;
  }

  // The same reader for both sources: the variable as it is, the file without its final line break.
  const std::string file = kxtest::ScratchDir("cli-secret") + "/secret";
  // The file ends in CR LF and both must go. If just the LF were removed, the secret would end in
  // CR and the Base64 text in "dA0=" instead of "dA==".
  kxtest::WriteFile(file, "s3cret\r\n");
  const std::vector<std::string> basic = {"auth",  "--scheme",    "basic",
                                          "--url", "http://h/",   "--user",
                                          "bob",   "--challenge", "Basic realm=\"r\""};
  // Two copies of one command, so the runs differ in the source of the password and in nothing
  // else.
  std::vector<std::string> fromEnv = basic, fromFile = basic;
  fromEnv.insert(fromEnv.end(), {"--password-env", "KX_CLI_SECRET"});
  fromFile.insert(fromFile.end(), {"--password-file", file});
  const TRun env = RunCli(fromEnv, "", {{"KX_CLI_SECRET", "s3cret"}});
  const TRun read = RunCli(fromFile);
  EXPECT_EQ(env.ExitCode, 0) << env.Err;
  EXPECT_EQ(env.Out, "Basic Ym9iOnMzY3JldA==\n");  // base64("bob:s3cret")
  // The file run is compared with the output already checked above, so an error in it shows up as
  // a different or empty text.
  EXPECT_EQ(read.Out, env.Out);
}

// The option lines of a help text ("  --name ..."), as the names they list.
std::vector<std::string> ListedOptions(const std::string& Help) {
  // Names are returned in the order of the help text and without their dashes, so a caller can
  // compare order as well as content.
  std::vector<std::string> names;
  // Starting at the heading keeps options mentioned in the usage lines out of the list. The text
  // must have this heading: otherwise find gives npos and substr throws std::out_of_range.
  std::istringstream lines(Help.substr(Help.find("\nOptions:\n")));
  std::string line;
  while (std::getline(lines, line)) {
    // Skips the heading and the continuation lines of long descriptions, which do not start with
    // two spaces and two dashes.
    if (line.rfind("  --", 0) != 0) continue;
    // The name begins at position 4. In "  --in FILE" the next space is at 6, so two characters
    // are taken: "in". On a line without a further space the count becomes huge and substr stops
    // at the end of the line.
    names.push_back(line.substr(4, line.find(' ', 4) - 4));
  }
  return names;
}

TEST(CliOptions, HelpListsTheTable) {
  // Help that was asked for is a success: it goes to standard output with exit code 0, although
  // the options that sign needs are absent.
  const TRun help = RunCli({"sign", "--help"});
  ASSERT_EQ(help.ExitCode, 0) << help.Err;
  EXPECT_EQ(help.Out.rfind("Usage: kxsoap sign --in FILE (--p12 FILE | --key FILE --cert FILE", 0),
            0u)
      << help.Out;
  // The order is part of the expectation, as the vectors are compared element by element. A new
  // option of sign has to be added here at its place in the table; out and help come last.
  const std::vector<std::string> expected = {"in",
                                             "p12",
                                             "key",
                                             "cert",
                                             "chain",
                                             "password-env",
                                             "password-file",
                                             "ref",
                                             "body-id",
                                             "signature-id",
                                             "key-ref",
                                             "key-class",
                                             "must-understand",
                                             "timestamp",
                                             "username",
                                             "user-password-env",
                                             "user-password-file",
                                             "digest",
                                             "address",
                                             "sign-addressing",
                                             "action",
                                             "signature-method",
                                             "digest-method",
                                             "stream",
                                             "preserve-bytes",
                                             "out",
                                             "help"};
  EXPECT_EQ(ListedOptions(help.Out), expected);
  // Placeholders, the repeatable mark and the shared secret text come from the table.
  for (const char* part : {"  --in FILE ", "  --user-password-env VAR ", "  --timestamp TTL ",
                           "(repeatable)", "is the value of environment variable VAR"}) {
    EXPECT_NE(help.Out.find(part), std::string::npos) << part;
  }
  std::istringstream lines(help.Out);
  // The limit is 92 bytes for a line, tested over the complete help text and not just the option
  // list.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 92u) << line;

  // The usage text after a usage error is the same text.
  const TRun wrong = RunCli({"sign", "--bogus"});
  // The comparison is for the whole of standard error: message, one empty line, then the help text
  // without any change.
  EXPECT_EQ(wrong.Err, "kxsoap sign: unknown option --bogus\n\n" + help.Out);
  // A subcommand without options of its own lists the framework's --out and --help.
  EXPECT_EQ(ListedOptions(RunCli({"bigint", "--help"}).Out),
            (std::vector<std::string>{"out", "help"}));
}

}  // namespace
}  // namespace kx
