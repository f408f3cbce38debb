// kxsoap auth: the Authorization value for a server's challenges.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliPassword.h>

#include <kxsoap/auth/kxHttpAuth.h>
#include <kxsoap/auth/kxSspiAuth.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <ostream>

namespace kx::cli {
namespace {

int RunAuth(const std::vector<std::string>& Arguments, TCliIO& IO) {
  TCliArgs args(Arguments);
  std::string scheme = LowerCase(args.Value("scheme"));
  std::string url = args.Value("url");
  std::string method = args.Value("method", "GET");
  std::string user = args.Value("user");
  std::vector<std::string> challenges = args.Values("challenge");
  std::string connection = args.Value("connection", "0");
  std::string password = ReadPassword(args);
  args.CheckAllUsed();
  if (url.empty()) throw ECliUsageError("--url is needed");
  if (challenges.empty()) throw ECliUsageError("at least one --challenge is needed");
  int32_t connectionNumber;
  if (!TryStrToInt(connection, connectionNumber)) throw ECliUsageError("--connection takes a number");

  std::unique_ptr<TkxHttpAuthorization> auth;
  if (scheme == "basic") auth = std::make_unique<TkxHttpBasicAuthorization>();
  else if (scheme == "digest") auth = std::make_unique<TkxHttpDigestAuthorization>();
  else if (scheme == "ntlm" || scheme == "negotiate") auth = std::make_unique<TkxHttpNtlmAuthorization>();
  else throw ECliUsageError("--scheme is basic, digest, ntlm or negotiate");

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
    return 1;
  }
  IO.Out << auth->AuthorizationValue() << "\n";
  return 0;
}

TCliCommandRegistration Registration({
    "auth",
    "compute an HTTP Authorization value from challenges",
    "Usage: kxsoap auth --scheme basic|digest|ntlm|negotiate --url URL [--method M] --user U\n"
    "                   (--password-env VAR | --password-file FILE) --challenge LINE\n"
    "                   [--challenge LINE ...] [--connection N]\n\n"
    "Prints the value of the Authorization header field that answers the server's\n"
    "WWW-Authenticate challenges (each --challenge is one such line, e.g.\n"
    "'Digest realm=\"x\", nonce=\"...\", qop=\"auth\"'). The password is read from the named\n"
    "environment variable or file, never from the command line; an empty variable or file is\n"
    "the empty password. For ntlm and negotiate the first leg's token is printed.\n"
    "Exit code 1 when none of the challenges is of the scheme.\n",
    RunAuth,
});

}  // namespace
}  // namespace kx::cli
