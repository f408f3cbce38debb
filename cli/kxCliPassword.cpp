// Password options of the command-line tool.
#include <kxsoap/cli/kxCliPassword.h>

#include <kxsoap/platform/rtl/rtlStreams.h>

#include <cstdlib>

namespace kx::cli {

std::string ReadPassword(TCliArgs& Args) {
  std::string var = Args.Value("password-env");
  std::string file = Args.Value("password-file");
  if (!var.empty() && !file.empty()) throw ECliUsageError("give --password-env or --password-file, not both");
  if (var.empty() && file.empty()) throw ECliUsageError("a password is needed: --password-env VAR or --password-file FILE");
  std::string password;
  if (!var.empty()) {
    const char* value = std::getenv(var.c_str());
    password = value ? value : "";
  } else {
    password = ReadFileBytes(file);
    if (!password.empty() && password.back() == '\n') password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  return password;
}

}  // namespace kx::cli
