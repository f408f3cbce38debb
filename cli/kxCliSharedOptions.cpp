// Options shared by several subcommands and the secrets read from the environment or a file.
#include <kxsoap/cli/kxCliSharedOptions.h>

#include <cstdlib>

namespace kx::cli {

namespace cliopt {

// Function-local definitions: the subcommands copy them into their tables while the program's
// static objects are made.
const TCliOption& In() {
  static const TCliOption option = ValueOption("in", TCliValueType::Path, "FILE", "the input file");
  return option;
}

const TCliOption& P12() {
  static const TCliOption option =
      ValueOption("p12", TCliValueType::Path, "FILE", "a PKCS #12 file");
  return option;
}

const TCliOption& Cert() {
  static const TCliOption option =
      ValueOption("cert", TCliValueType::Path, "FILE", "a certificate file, PEM or DER");
  return option;
}

const TCliOption& Key() {
  static const TCliOption option =
      ValueOption("key", TCliValueType::Path, "FILE",
                  "a private key, PEM (PKCS #8, encrypted PKCS #8, traditional RSA or EC, also "
                  "encrypted) or DER (PKCS #8)");
  return option;
}

const TCliOption& Chain() {
  static const TCliOption option =
      ValueOption("chain", TCliValueType::Path, "FILE",
                  "further certificates of the chain (PEM, one or several, or DER)");
  return option;
}

const TCliOption& Ref() {
  static const TCliOption option = RepeatableOption("ref", TCliValueType::Text, "ID",
                                                    "an element by its Id (with or without '#')");
  return option;
}

const TCliOption& Charset() {
  static const TCliOption option = ValueOption("charset", TCliValueType::Text, "NAME",
                                               "the character set of the text, for example utf-8");
  return option;
}

// The exit codes named in this help mirror OutputComplete in main.cpp, which decides whether the
// output file is committed; a change to one needs the same change in the other. The value "-" is
// resolved there too, by not making an output file at all.
const TCliOption& Out() {
  static const TCliOption option = ValueOption(
      "out", TCliValueType::Path, "FILE",
      "write the output to FILE instead of standard output; FILE is replaced only when the "
      "subcommand ends with exit code 0, 3 or 4, and a failed run leaves it as it was (- is "
      "standard output)");
  return option;
}

// Name is a stem, not an option: "password" becomes --password-env and --password-file in
// SecretEnv, SecretFile, SecretGiven and ReadSecret, so the table rows and the lookups agree as
// long as they share this object.
const TCliSecret& Password() {
  static const TCliSecret secret{
      "password", "the password",
      "a password is needed: --password-env VAR or --password-file FILE"};
  return secret;
}

// Its stem differs from Password's, so one table can hold both pairs without two options of the
// same name.
const TCliSecret& UserPassword() {
  static const TCliSecret secret{"user-password", "the user's password",
                                 "--user-password-env VAR or --user-password-file FILE is needed"};
  return secret;
}

// Noun replaces the wording of the help and nothing else; the option name still comes from Secret.
// With Password and "the PKCS #12 password" the row is still --password-env, the name ReadSecret
// looks up.
TCliOption SecretEnv(const TCliSecret& Secret, const std::string& Noun) {
  TCliOption option =
      ValueOption(Secret.Name + "-env", TCliValueType::EnvVar, "VAR",
                  (Noun.empty() ? Secret.Noun : Noun) +
                      " is the value of environment variable VAR (unset or empty is an error)");
  // Both options of a pair carry the same Secret value, which ties the two rows to one secret.
  option.Secret = Secret.Name;
  return option;
}

TCliOption SecretFile(const TCliSecret& Secret, const std::string& Noun) {
  TCliOption option =
      ValueOption(Secret.Name + "-file", TCliValueType::Path, "FILE",
                  (Noun.empty() ? Secret.Noun : Noun) +
                      " is the content of FILE (one final line break is ignored; - is standard "
                      "input); an empty file is the empty password");
  option.Secret = Secret.Name;
  return option;
}

}  // namespace cliopt

// The order of the two tests matters: LF goes first, then a CR that is now last. "abc\r\n" gives
// "abc", "abc\n\n" keeps one break and gives "abc\n", and a file holding just a line break gives
// the empty string. Other blanks stay, since they may belong to the value.
std::string ReadValueFile(TCliIO& IO, const TCliInput& Input) {
  std::string value = ReadInput(IO, Input);
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// An option given with an empty value counts as not given, the same reading ReadSecret has of it.
bool SecretGiven(TCliArgs& Args, const TCliSecret& Secret) {
  const bool env = !Args.Value(Secret.Name + "-env").empty();
  const bool file = !Args.Value(Secret.Name + "-file").empty();
  return env || file;
}

// The usage checks run before the environment or a file is touched, so a wrong combination
// consumes no standard input. Past them exactly one of var and file is not empty.
std::string ReadSecret(TCliArgs& Args, const TCliSecret& Secret, TCliIO& IO) {
  const std::string var = Args.Value(Secret.Name + "-env");
  const std::string file = Args.Value(Secret.Name + "-file");
  if (!var.empty() && !file.empty()) {
    throw ECliUsageError("give --" + Secret.Name + "-env or --" + Secret.Name + "-file, not both");
  }
  if (var.empty() && file.empty()) throw ECliUsageError(Secret.MissingMessage);
  if (!var.empty()) {
    // An unset variable is almost always a mistake in a script, not a wish for no password.
    const char* value = std::getenv(var.c_str());
    // getenv returns null for an unset variable, so the pointer is tested before its first
    // character. The message names the variable and the option but no value.
    if (!value || !*value)
      throw ECliUsageError("environment variable " + var + " (--" + Secret.Name +
                           "-env) is not set or empty");
    return value;
  }
  // Unlike the variable, an empty file is accepted here: it is the way to state an empty password.
  return ReadValueFile(IO, {"--" + Secret.Name + "-file", file, "a file with " + Secret.Noun});
}

namespace {

std::string JoinNames(const std::vector<TCliAlgorithmName>& Names) {
  std::string text;
  for (const TCliAlgorithmName& name : Names) text += (text.empty() ? "" : ", ") + name.Name;
  return text;
}

}  // namespace

// The choices and the list in the help come from the same Names, so they can't drift apart. The
// help is built from Names and not from choices, which is moved from in the same call.
TCliOption AlgorithmOption(std::string Name, const std::vector<TCliAlgorithmName>& Names,
                           const std::string& Help) {
  std::vector<std::string> choices;
  for (const TCliAlgorithmName& name : Names) choices.push_back(name.Name);
  return ChoiceOption(std::move(Name), "NAME", std::move(choices),
                      Help + "; NAME is one of " + JoinNames(Names) + ", or the algorithm's URI");
}

// Short names are compared exactly, case included, and are tried before the URI test.
std::string AlgorithmUri(const std::string& Option, const std::string& Value,
                         const std::vector<TCliAlgorithmName>& Names) {
  for (const TCliAlgorithmName& name : Names) {
    if (name.Name == Value) return name.Uri;
  }
  // A colon is the whole test for a URI; the text is passed on unchanged, and whether the
  // algorithm is supported is left to the code that uses it.
  if (Value.find(':') != std::string::npos) return Value;
  throw ECliUsageError("--" + Option + " takes one of " + JoinNames(Names) + ", or a URI");
}

}  // namespace kx::cli
