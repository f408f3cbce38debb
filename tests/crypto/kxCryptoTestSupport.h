// Shared helpers of the crypto tests: the openssl-made fixtures and running shell commands.
#pragma once

#include <string>

namespace kx::test {

// The folder with the certificate fixtures, made by make_fixtures.sh on first use (once per
// build tree; parallel test processes wait for the first). Fails the calling test when the
// script fails.
const std::string& FixtureDir();
std::string Fixture(const std::string& Name);

struct TCommandResult {
  int ExitCode = -1;
  std::string Output;  // standard output
};
// Runs a command through /bin/sh; standard error is left to the test log.
TCommandResult RunCommand(const std::string& Command);
// Runs a command that must succeed and returns its output with the final line break removed.
std::string RunChecked(const std::string& Command);
// Quotes a word for /bin/sh.
std::string ShellQuote(const std::string& Word);

// Reads and writes whole files.
std::string ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const std::string& Bytes);
// A fresh, empty scratch folder for the calling test under the build tree.
std::string ScratchDir(const std::string& Name);

}  // namespace kx::test
