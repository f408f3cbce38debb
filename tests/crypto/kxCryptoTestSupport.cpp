// Shared helpers of the crypto tests.
#include "kxCryptoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace kx::test {

const std::string& FixtureDir() {
  static const std::string dir = std::string(KX_BINARY_DIR) + "/test-fixtures/crypto";
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    std::string command = "bash " + ShellQuote(KX_CRYPTO_FIXTURE_SCRIPT) + " " + ShellQuote(dir);
    ok = std::system(command.c_str()) == 0;
  });
  if (!ok) throw std::runtime_error("make_fixtures.sh failed; see " + dir + "/openssl.log");
  return dir;
}

std::string Fixture(const std::string& Name) { return FixtureDir() + "/" + Name; }

TCommandResult RunCommand(const std::string& Command) {
  TCommandResult result;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = pclose(pipe);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string RunChecked(const std::string& Command) {
  TCommandResult r = RunCommand(Command);
  if (r.ExitCode != 0) {
    throw std::runtime_error("command failed (" + std::to_string(r.ExitCode) + "): " + Command);
  }
  while (!r.Output.empty() && (r.Output.back() == '\n' || r.Output.back() == '\r')) r.Output.pop_back();
  return r.Output;
}

std::string ShellQuote(const std::string& Word) {
  std::string quoted = "'";
  for (char c : Word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Bytes;
  if (!out) throw std::runtime_error("cannot write " + Path);
}

std::string ScratchDir(const std::string& Name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(KX_BINARY_DIR) + "/test-scratch/crypto/" +
                    (info ? std::string(info->test_suite_name()) + "." + info->name() : Name) + "-" + Name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kx::test
