// The files of the kxsoap tool, run as a user runs it in a pipeline: every input file option
// read from a pipe (/dev/stdin) and from "-", one standard input per run, --out replacing its
// file only when the run is complete, the exit codes of --help, secrets from unset variables,
// and errors that say what they concern (an Id, a file and its kind).
#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kx {
namespace {

using kxtest::ShellQuote;

// Runs the kxsoap executable as a child process and checks its exit code, standard output,
// standard error and the files it leaves. Tests that need no pipe mostly go through Kxsoap, which
// starts the tool without a shell, while Command builds a quoted command line for those that need
// a pipe or a umask. The CliFiles fixture prepares input files in one scratch folder before its
// first test, and the tests share them and only read them. Most tests are tables of rows run in a
// loop, with SCOPED_TRACE naming the row that fails.
const std::vector<std::pair<std::string, std::string>> PasswordEnv = {{"KX_PW", "kx-secret"}};

std::string Fixture(const std::string& Name) { return kxtest::Fixture("xmlsec", Name); }

// The tool with Args (words quoted for the shell), after an optional shell prefix.
std::string Command(const std::vector<std::string>& Args) {
  std::string command = ShellQuote(kxtest::KxsoapTool());
  for (const std::string& a : Args) command += " " + ShellQuote(a);
  return command;
}

// Starts the tool directly, so Args need no quoting, and Input becomes its standard input. KX_PW
// is set in each of these runs, which is why the tables can name it with --password-env; runs made
// through RunShell have to pass PasswordEnv themselves.
kxtest::TCommandResult Kxsoap(const std::vector<std::string>& Args, const std::string& Input = "") {
  kxtest::TRunOptions options;
  options.Env = PasswordEnv;
  options.Input = Input;
  std::vector<std::string> argv = {kxtest::KxsoapTool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return kxtest::RunProgram(argv, options);
}

// The size check has to come first: with a Text of 2 characters and an End of 3, the unsigned 2 -
// 3 would wrap to a huge position and compare would throw std::out_of_range. An empty End matches
// every Text.
bool EndsWith(const std::string& Text, const std::string& End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// Inputs made once for every test: an envelope, the messages signed and encrypted from it, a
// composed message, a page, a challenge, a password file and a DER certificate.
class CliFiles : public ::testing::Test {
 protected:
  // The order matters: File needs Dir, and the three Make calls read the in.xml written just
  // before them. The value Body given to --ref is the wsu:Id of that envelope's soap:Body.
  static void SetUpTestSuite() {
    Dir = std::make_unique<kxtest::TScratchDir>("cli-files");
    kxtest::WriteFile(File("in.xml"),
                      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
                      "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><soap:Body "
                      "wsu:Id=\"Body\"><m:Ping xmlns:m=\"urn:m\">data</m:Ping></soap:Body>"
                      "</soap:Envelope>");
    Make("signed.xml", {"sign", "--in", File("in.xml"), "--p12", Fixture("signer.p12"),
                        "--password-env", "KX_PW", "--ref", "Body"});
    Make("encrypted.xml",
         {"encrypt", "--in", File("in.xml"), "--cert", Fixture("recipient.pem"), "--ref", "Body"});
    Make("composed.txt", {"compose", "--xml", File("in.xml")});
    kxtest::WriteFile(File("page.html"), "<title>T</title><a href=\"/x\">x</a>");
    // The closing newline is deliberate: the compose row that attaches this file expects it back
    // in the message, in front of the part's final CRLF.
    kxtest::WriteFile(File("challenge"), "Basic realm=\"r\"\n");
    kxtest::WriteFile(File("password"), "kx-secret\n");
    // The openssl tool makes the DER form from the same certificate as signer.pem, so this input
    // does not depend on the tool under test.
    kxtest::RunChecked({"openssl", "x509", "-in", Fixture("signer.pem"), "-outform", "DER", "-out",
                        File("signer.der")});
  }
  // Ends the scratch folder object with the suite instead of leaving it to the destruction of
  // statics at program exit. File must not be called after this.
  static void TearDownTestSuite() { Dir.reset(); }

  // Dereferences Dir, so it works only between SetUpTestSuite and TearDownTestSuite. Tables that
  // use it are therefore built inside the tests, not at namespace scope.
  static std::string File(const std::string& Name) { return Dir->File(Name); }
  // Keeps a run's standard output as an input file for the tests. It returns void because
  // ASSERT_EQ leaves the function with a plain return; after a failed run nothing is written under
  // Name.
  static void Make(const std::string& Name, const std::vector<std::string>& Args) {
    const kxtest::TCommandResult r = Kxsoap(Args);
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    kxtest::WriteFile(File(Name), r.Output);
  }

  // Static because googletest creates a new fixture object for each test, while the folder has to
  // outlive them all.
  static std::unique_ptr<kxtest::TScratchDir> Dir;
};

std::unique_ptr<kxtest::TScratchDir> CliFiles::Dir;

TEST_F(CliFiles, EveryInputOptionReadsAPipeAndStandardInput) {
  // "@" stands for the input: the file itself, then the file through a pipe as /dev/stdin and as
  // "-". Runs that make random values (token Ids, session keys) are compared by a part of their
  // output; the others must give the file's output byte for byte.
  struct Row {
    // Has "@" at the start of the one word that names the input under test; the other inputs in
    // the row are ordinary files.
    std::vector<std::string> Args;
    // The real path of the input, used in place of "@" for the reference run and fed to cat for
    // the piped runs.
    std::string Input;
    std::string Part{};  // empty: the whole output is the same
    int ExitCode = 0;    // of every run
  };
  const std::string signer = Fixture("signer.p12"), p12 = Fixture("recipient.p12");
  // Common start of the auth rows. It lacks both password and challenge, so each row adds the two
  // and takes just one of them from "@".
  const std::vector<std::string> auth = {"auth",      "--scheme", "basic", "--url",
                                         "http://h/", "--user",   "bob"};
  // Head is taken by value, so auth itself stays unchanged and can start more than one row.
  auto with = [](std::vector<std::string> Head, std::vector<std::string> More) {
    Head.insert(Head.end(), More.begin(), More.end());
    return Head;
  };
  // Some rows also pin how the content is used: the password file holds "kx-secret" and a newline,
  // yet the --user-password-file row expects ">kx-secret</wsse:Password>", so the line break must
  // not reach the element.
  const Row rows[] = {
      {with(auth, {"--password-file", "@", "--challenge", "Basic realm=\"r\""}), File("password")},
      {with(auth, {"--password-env", "KX_PW", "--challenge-file", "@"}), File("challenge")},
      {{"c14n", "--id", "Body", "@"}, File("in.xml")},
      {{"cert", "--p12", "@", "--password-env", "KX_PW", "--all"}, signer},
      {{"cert", "--p12", signer, "--password-file", "@"}, File("password")},
      {{"cert", "--pem", "@"}, Fixture("signer.pem")},
      {{"cert", "--der", "@"}, File("signer.der")},
      // The fixtures' root is not in the system store: chain's verdict is "not trusted".
      {{"chain", "--p12", "@", "--password-env", "KX_PW"}, signer, "", 3},
      {{"chain", "--cert", "@"}, Fixture("signer.pem"), "", 3},
      {{"chain", "--cert", Fixture("signer.pem"), "--chain", "@"}, Fixture("root.pem"), "", 3},
      {{"compose", "--xml", "@"}, File("in.xml")},
      {{"compose", "--xml", File("in.xml"), "--attach", "@:text/plain"},
       File("challenge"),
       "\r\nBasic realm=\"r\"\n\r\n"},
      {{"parse", "--in", "@"}, File("composed.txt")},
      {{"decrypt", "--in", "@", "--p12", p12, "--password-env", "KX_PW"}, File("encrypted.xml")},
      {{"decrypt", "--in", File("encrypted.xml"), "--p12", "@", "--password-env", "KX_PW"}, p12},
      {{"decrypt", "--in", File("encrypted.xml"), "--key", "@", "--cert", Fixture("recipient.pem")},
       Fixture("recipient.key")},
      {{"decrypt", "--in", File("encrypted.xml"), "--key", Fixture("recipient.key"), "--cert", "@"},
       Fixture("recipient.pem")},
      {{"encrypt", "--in", "@", "--cert", Fixture("recipient.pem"), "--ref", "Body"},
       File("in.xml"),
       "<xenc:EncryptedData "},
      {{"encrypt", "--in", File("in.xml"), "--cert", "@", "--ref", "Body"},
       Fixture("recipient.pem"),
       "<xenc:EncryptedData "},
      {{"encrypt", "--in", File("in.xml"), "--cert", "@", "--password-env", "KX_PW", "--ref",
        "Body"},
       p12,
       "<xenc:EncryptedData "},
      {{"hash", "--alg", "sha256", "@"}, signer},
      {{"html", "@"}, File("page.html")},
      {{"ids", "@"}, File("signed.xml")},
      {{"sign", "--in", "@", "--p12", signer, "--password-env", "KX_PW", "--ref", "Body"},
       File("in.xml"),
       "<ds:SignatureValue>"},
      {{"sign", "--in", File("in.xml"), "--p12", "@", "--password-env", "KX_PW", "--ref", "Body"},
       signer,
       "<ds:SignatureValue>"},
      {{"sign", "--in", File("in.xml"), "--key", "@", "--cert", Fixture("signer.pem"), "--ref",
        "Body"},
       Fixture("signer.key"),
       "<ds:SignatureValue>"},
      {{"sign", "--in", File("in.xml"), "--key", Fixture("signer.key"), "--cert", "@", "--ref",
        "Body"},
       Fixture("signer.pem"),
       "<ds:SignatureValue>"},
      {{"sign", "--in", File("in.xml"), "--key", Fixture("signer.key"), "--cert",
        Fixture("signer.pem"), "--chain", "@", "--ref", "Body"},
       Fixture("root.pem"),
       "<ds:SignatureValue>"},
      {{"sign", "--in", File("in.xml"), "--p12", signer, "--password-file", "@", "--ref", "Body",
        "--username", "u", "--user-password-env", "KX_PW"},
       File("password"),
       "<ds:SignatureValue>"},
      {{"sign", "--in", File("in.xml"), "--p12", signer, "--password-env", "KX_PW", "--ref", "Body",
        "--username", "u", "--user-password-file", "@"},
       File("password"),
       ">kx-secret</wsse:Password>"},
      {{"verify", "--in", "@", "--cert", Fixture("signer.pem")}, File("signed.xml")},
      {{"verify", "--in", File("signed.xml"), "--cert", "@"}, Fixture("signer.pem")},
      {{"verify", "--in", File("signed.xml"), "--p12", "@", "--password-env", "KX_PW"}, signer},
      {{"verify", "--in", File("signed.xml"), "--trust-ca", "@"}, Fixture("root.pem")},
  };
  for (const Row& r : rows) {
    // Builds the arguments for one way of naming the input. It edits a copy, so the "@" in the row
    // survives for the next call.
    auto args = [&r](const std::string& Input) {
      std::vector<std::string> a = r.Args;
      for (std::string& word : a) {
        // Only a leading "@" is replaced and the rest of the word is kept: with "-" as Input,
        // "@:text/plain" becomes "-:text/plain".
        if (word[0] == '@') word = Input + word.substr(1);
      }
      return a;
    };
    SCOPED_TRACE(Command(args(r.Input)));
    // The reference run, with the input named by its path. Its checks are fatal because the piped
    // runs below are judged against it.
    const kxtest::TCommandResult file = Kxsoap(args(r.Input));
    ASSERT_EQ(file.ExitCode, r.ExitCode) << file.Error;
    // Without this, a tool that printed nothing in either run would pass the comparison of whole
    // outputs.
    ASSERT_FALSE(file.Output.empty());
    for (const char* name : {"/dev/stdin", "-"}) {
      SCOPED_TRACE(name);
      kxtest::TRunOptions options;
      options.Env = PasswordEnv;
      // cat makes standard input a real pipe; a redirection with "<" would hand over a regular
      // file, which has a size and can be sought. The exit status of a pipeline is that of its
      // last command, here the tool, so the 3 of the chain rows comes through.
      const kxtest::TCommandResult piped =
          kxtest::RunShell("cat " + ShellQuote(r.Input) + " | " + Command(args(name)), options);
      EXPECT_EQ(piped.ExitCode, r.ExitCode) << piped.Error;
      if (r.Part.empty())
        EXPECT_EQ(piped.Output, file.Output);
      else
        EXPECT_NE(piped.Output.find(r.Part), std::string::npos) << piped.Output;
    }
  }
}

TEST_F(CliFiles, OneStandardInputPerRun) {
  struct Row {
    std::vector<std::string> Args;
    std::string Error;  // what standard error starts with
  };
  // The verify row gives --trust-ca twice, first with a file and then with "-", so the conflict
  // has to be found in a later value of a repeated option too.
  const Row rows[] = {
      {{"sign", "--in", "-", "--p12", "-", "--password-env", "KX_PW", "--ref", "Body"},
       "kxsoap sign: --in and --p12 both name standard input (-); only one input can come from "
       "it\n\nUsage: kxsoap sign "},
      {{"verify", "--in", "-", "--trust-ca", Fixture("root.pem"), "--trust-ca", "-"},
       "kxsoap verify: --in and --trust-ca both name standard input (-)"},
      {{"cert", "--p12", "-", "--password-file", "-"},
       "kxsoap cert: --p12 and --password-file both name standard input (-)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Command(r.Args));
    // The "x" is neither an envelope nor a PKCS #12 file. Exit code 2, and not the 1 of unreadable
    // content, shows that the conflict is reported before the content counts.
    const kxtest::TCommandResult run = Kxsoap(r.Args, "x");
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "");
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the whole text.
    EXPECT_EQ(run.Error.rfind(r.Error, 0), 0u) << run.Error;
  }
  // --out - is standard output, not an input.
  const kxtest::TCommandResult out =
      Kxsoap({"c14n", "--out", "-", "-"}, kxtest::ReadFile(File("in.xml")));
  // The first "-" is the value of --out and the second is the input document, so this run names
  // standard input once and must succeed.
  EXPECT_EQ(out.ExitCode, 0) << out.Error;
  EXPECT_NE(out.Output.find("wsu:Id=\"Body\""), std::string::npos);
}

// The names in a folder.
std::vector<std::string> Names(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no specified order; sorting makes the result comparable
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(CliFiles, OutReplacesTheFileOnlyWhenTheRunIsComplete) {
  // A folder of its own, apart from the fixture's, so that listing it shows exactly what the --out
  // runs leave behind.
  const kxtest::TScratchDir dir("cli-out");
  const std::string target = dir.File("out.txt");
  const std::string signedFile = File("signed.xml");
  const std::string stdoutRun = Kxsoap({"c14n", File("in.xml")}).Output;

  // Success: the file holds what standard output would, with a new file's permissions.
  for (const char* mask : {"022", "027"}) {
    SCOPED_TRACE(mask);
    // The target must not exist here, or the mode of the previous round's file could influence the
    // one checked below. Removing a missing file is no error.
    std::filesystem::remove(target);
    // The umask is set in the child shell and inherited by the tool, so the test process keeps its
    // own.
    const kxtest::TCommandResult r = kxtest::RunShell(
        std::string("umask ") + mask + "; " + Command({"c14n", "--out", target, File("in.xml")}));
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    EXPECT_EQ(r.Output, "");
    EXPECT_EQ(kxtest::ReadFile(target), stdoutRun);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // A new file gets 0666 without the bits of the mask: 022 gives 0644 and 027 gives 0640. The &
    // 0777 drops the file type bits from st_mode, and std::string makes the comparison one of text
    // instead of pointers.
    EXPECT_EQ(st.st_mode & 0777, mask == std::string("022") ? 0644u : 0640u);
  }

  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    // Whether the run counts as complete. This is not the same as exit code 0: verify's 3 is a
    // finished verdict whose report belongs in the file, while 1 and 2 must leave the target
    // alone.
    bool Replaced;
  };
  const Row rows[] = {
      {"an error", {"c14n", "--id", "Missing", File("in.xml")}, 1, false},
      {"a usage error found by the subcommand", {"c14n", File("in.xml"), "extra"}, 2, false},
      {"exit code 1 without an error",
       {"auth", "--scheme", "negotiate", "--url", "http://h/", "--user", "u", "--password-env",
        "KX_PW", "--challenge", "Basic realm=\"r\""},
       1,
       false},
      {"a verdict: not trusted", {"verify", "--in", signedFile}, 3, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    std::vector<std::string> args = r.Args;
    // Puts the option right after the subcommand, so {"c14n", "--id", ...} becomes {"c14n",
    // "--out", target, "--id", ...}.
    args.insert(args.begin() + 1, {"--out", target});
    // With an old file, and without one.
    for (bool old : {true, false}) {
      // Each round starts from a known state, since the round before may have left a target
      // behind.
      std::filesystem::remove(target);
      if (old) kxtest::WriteFile(target, "old");
      const kxtest::TCommandResult run = Kxsoap(args);
      EXPECT_EQ(run.ExitCode, r.ExitCode) << run.Error;
      EXPECT_EQ(run.Output, "");
      if (r.Replaced) {
        EXPECT_NE(kxtest::ReadFile(target).find("Trust: not checked"), std::string::npos);
      } else if (old) {
        EXPECT_EQ(kxtest::ReadFile(target), "old");
      } else {
        // With no old file, a failed run must not leave even an empty one.
        EXPECT_FALSE(std::filesystem::exists(target));
      }
      // The whole folder is compared, so a temporary file left beside the target would fail the
      // test even when the target itself is right.
      EXPECT_EQ(Names(dir.Path()), (old || r.Replaced ? std::vector<std::string>{"out.txt"}
                                                      : std::vector<std::string>{}));
    }
  }

  // A file that cannot be made or written: exit code 1 with the file's name.
  const std::string missing = dir.File("no/such/folder/out.txt");
  const kxtest::TCommandResult folder = Kxsoap({"c14n", "--out", missing, File("in.xml")});
  EXPECT_EQ(folder.ExitCode, 1);
  EXPECT_EQ(folder.Error, "Cannot create file \"" + missing + "\". No such file or directory\n");
  // On Linux, /dev/full can be opened but refuses writes with "No space left on device", which
  // tests a failure after the file was opened successfully.
  const kxtest::TCommandResult full = Kxsoap({"c14n", "--out", "/dev/full", File("in.xml")});
  EXPECT_EQ(full.ExitCode, 1);
  EXPECT_EQ(full.Error, "Stream write error: --out \"/dev/full\": No space left on device\n");
  // A file that is no regular file is written as it is: nothing is put beside /dev/null.
  EXPECT_EQ(Kxsoap({"c14n", "--out", "/dev/null", File("in.xml")}).ExitCode, 0);
}

TEST_F(CliFiles, HelpListsTheExitCodes) {
  const kxtest::TCommandResult help = Kxsoap({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Output.find("Exit codes:\n"
                             "  0  success\n"
                             "  1  failure: the error's message (and what it concerns) on "
                             "standard error\n"
                             "  2  usage error: wrong options or arguments\n"
                             "  3  not trusted: the signatures verified, but a signer is not "
                             "trusted (verify, chain)\n"
                             "  4  SOAP Fault: the peer answered with a SOAP Fault (send)\n"),
            std::string::npos)
      << help.Output;
  // The line break is part of the expected text, so rewrapping this paragraph of the help means
  // changing the test as well.
  EXPECT_NE(help.Output.find("- names standard\ninput"), std::string::npos) << help.Output;
}

TEST_F(CliFiles, UnsetOrEmptyVariableIsAUsageError) {
  // The null pointer stands for a variable that is not set and "" for one that is set but empty.
  // The cast gives both list elements the same type, without which the loop's list could not be
  // deduced.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    kxtest::TRunOptions options;
    if (value) options.Env = {{"KX_CLI_EMPTY", value}};
    // Calls RunProgram directly because Kxsoap fixes the environment to PasswordEnv, while here
    // the environment is what varies.
    const kxtest::TCommandResult r =
        kxtest::RunProgram({kxtest::KxsoapTool(), "chain", "--p12", Fixture("signer.p12"),
                            "--password-env", value ? "KX_CLI_EMPTY" : "KX_CLI_NEVER_SET"},
                           options);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Output, "");
    EXPECT_EQ(r.Error.rfind(std::string("kxsoap chain: environment variable ") +
                                (value ? "KX_CLI_EMPTY" : "KX_CLI_NEVER_SET") +
                                " (--password-env) is not set or empty\n\nUsage: ",
                            0),
              0u)
        << r.Error;
  }
}

TEST_F(CliFiles, ErrorsSayWhatTheyConcern) {
  // The library's message first, then the Id, or the file and what it was meant to be.
  const kxtest::TCommandResult id =
      Kxsoap({"sign", "--in", File("in.xml"), "--p12", Fixture("signer.p12"), "--password-env",
              "KX_PW", "--ref", "Body", "--ref", "#Missing"});
  EXPECT_EQ(id.ExitCode, 1);
  EXPECT_EQ(id.Output, "");
  // The first --ref, Body, exists, so the message must name the one that failed. It shows the Id
  // without its "#": "#Missing" is reported as "Missing".
  EXPECT_EQ(id.Error, "Can not find the specified SOAP data: Id \"Missing\"\n");

  struct Row {
    std::vector<std::string> Args;
    std::string End;  // what standard error ends with
  };
  // A readable file of the wrong kind for the three rows that use it: PEM text given as PKCS #12,
  // as DER and as XML. The last row covers a file that does not exist.
  const std::string pem = Fixture("signer.pem");
  const Row rows[] = {
      {{"cert", "--p12", pem, "--password-env", "KX_PW"},
       ": --p12 \"" + pem + "\" (a PKCS #12 file)\n"},
      {{"cert", "--der", pem}, ": --der \"" + pem + "\" (a DER certificate)\n"},
      {{"c14n", pem}, ": \"" + pem + "\" (an XML document)\n"},
      {{"sign", "--in", File("none.xml"), "--p12", Fixture("signer.p12"), "--password-env", "KX_PW",
        "--ref", "Body"},
       "Cannot open file \"" + File("none.xml") + "\". No such file or directory: --in \"" +
           File("none.xml") + "\" (a SOAP envelope)\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Command(r.Args));
    const kxtest::TCommandResult run = Kxsoap(r.Args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(EndsWith(run.Error, r.End)) << run.Error;
    // An End that starts with ": " leaves the library's own message open, so the longer size
    // proves that some message stands before it. The missing file row spells its message out and
    // needs no such check.
    if (r.End.rfind(": ", 0) == 0) {
      EXPECT_GT(run.Error.size(), r.End.size()) << run.Error;
    }
  }
}

}  // namespace
}  // namespace kx
