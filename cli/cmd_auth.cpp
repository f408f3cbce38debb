// kxsoap auth: the Authorization value for a server's challenges.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>

#include <kxsoap/auth/kxHttpAuth.h>
#include <kxsoap/auth/kxSspiAuth.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <ostream>

namespace kx::cli {
namespace {

int RunAuth(TCliArgs& Args, TCliIO& IO) {
  std::string scheme = LowerCase(Args.Value("scheme"));
  std::string url = Args.Value("url");
  std::string method = Args.Value("method", "GET");
  std::string user = Args.Value("user");
  std::vector<std::string> challenges = Args.Values("challenge");
  const std::string challengeFile = Args.Value("challenge-file");
  std::string connection = Args.Value("connection", "0");
  std::string password = ReadSecret(Args, cliopt::Password(), IO);
  Args.CheckAllUsed();
  if (url.empty()) throw ECliUsageError("--url is needed");
  if (!challenges.empty() && !challengeFile.empty())
    throw ECliUsageError("give --challenge or --challenge-file, not both");
  if (challenges.empty() && challengeFile.empty())
    throw ECliUsageError("at least one --challenge is needed");
  int32_t connectionNumber;
  if (!TryStrToInt(connection, connectionNumber))
    throw ECliUsageError("--connection takes a number");

  std::unique_ptr<TkxHttpAuthorization> auth;
  if (scheme == "basic")
    auth = std::make_unique<TkxHttpBasicAuthorization>();
  else if (scheme == "digest")
    auth = std::make_unique<TkxHttpDigestAuthorization>();
  else if (scheme == "ntlm" || scheme == "negotiate")
    auth = std::make_unique<TkxHttpNtlmAuthorization>();
  else
    throw ECliUsageError("--scheme is basic, digest, ntlm or negotiate");
  // A challenge with a long nonce, opaque value or realm may not fit in one argument (the
  // kernel limits each to 128 KB); from a file it has no such limit.
  if (!challengeFile.empty())
    challenges.push_back(ReadValueFile(IO, {"--challenge-file", challengeFile, "a challenge"}));

  TStringList lines;
  for (const auto& c : challenges) {
    // For ntlm and negotiate the scheme named decides which challenge is answered.
    if ((scheme == "ntlm" && !StartsText("ntlm", Trim(c))) ||
        (scheme == "negotiate" && !StartsText("negotiate", Trim(c))))
      continue;
    lines.Add(c);
  }
  auth->Authorize(ParseUrl(url), method, user, password, lines, connectionNumber);
  if (auth->AuthorizationValue().empty()) {
    IO.Err << "kxsoap auth: no " << scheme << " challenge to answer\n";
    return ecFailure;
  }
  IO.Out << auth->AuthorizationValue() << "\n";
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "auth",
    "compute an HTTP Authorization value from challenges",
    "kxsoap auth --scheme basic|digest|ntlm|negotiate --url URL [--method M] --user U\n"
    "                   (--password-env VAR | --password-file FILE)\n"
    "                   (--challenge LINE [--challenge LINE ...] | --challenge-file FILE)\n"
    "                   [--connection N]",
    "Prints the value of the Authorization header field that answers the server's\n"
    "WWW-Authenticate challenges (each --challenge is one such line, e.g.\n"
    "'Digest realm=\"x\", nonce=\"...\", qop=\"auth\"'), or one challenge is read from the\n"
    "file --challenge-file names. The password is read from the named environment variable or\n"
    "file, never from the command line; an empty file is the empty password. For\n"
    "ntlm and negotiate the first leg's token is printed.\n",
    {
        ChoiceOption("scheme", "NAME", {"basic", "digest", "ntlm", "negotiate"},
                     "the authentication scheme: basic, digest, ntlm or negotiate"),
        ValueOption("url", TCliValueType::Text, "URL", "the URL of the request"),
        ValueOption("method", TCliValueType::Text, "M", "the request method (default GET)"),
        ValueOption("user", TCliValueType::Text, "U", "the user name"),
        cliopt::SecretEnv(cliopt::Password(), "the user's password"),
        cliopt::SecretFile(cliopt::Password(), "the user's password"),
        RepeatableOption("challenge", TCliValueType::Text, "LINE",
                         "a WWW-Authenticate challenge of the server (at least one); for ntlm and "
                         "negotiate only the challenges of that scheme are answered"),
        ValueOption(
            "challenge-file", TCliValueType::Path, "FILE",
            "the WWW-Authenticate challenge is the content of FILE (one final line break is "
            "ignored), for a challenge too long for the command line; instead of --challenge"),
        ValueOption("connection", TCliValueType::Number, "N",
                    "the number of the connection the exchange runs on (default 0)"),
    },
    "Exit code 1 when none of the challenges is of the scheme.\n",
    RunAuth,
});

}  // namespace
}  // namespace kx::cli
