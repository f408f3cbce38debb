// Running commands from tests: a program with its arguments (or a /bin/sh command line when a
// pipeline or redirection is the point), its standard streams captured.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace kxtest {

// What a command did: its exit code (128 + the signal number when a signal ended it), its
// standard output and standard error (empty when merged into Output).
struct TCommandResult {
  int ExitCode = -1;
  std::string Output;
  std::string Error;
};

// How a command runs: the bytes on its standard input (a file of its own), standard error merged
// into Output as `2>&1` would, and variables added to (or replaced in) its environment.
struct TRunOptions {
  std::string Input{};
  bool MergeError = false;
  std::vector<std::pair<std::string, std::string>> Env{};
};

// Runs Argv[0] (looked up in PATH) with the further words as its arguments and waits for it.
// Throws std::runtime_error when the program cannot be started.
TCommandResult RunProgram(const std::vector<std::string>& Argv, const TRunOptions& Options = {});
// Runs a command line through /bin/sh -c.
TCommandResult RunShell(const std::string& Command, const TRunOptions& Options = {});
// Runs a command that must exit with 0 (throws std::runtime_error otherwise, with its standard
// error); its standard output with the final line breaks removed.
std::string RunChecked(const std::vector<std::string>& Argv, const TRunOptions& Options = {});
std::string RunShellChecked(const std::string& Command, const TRunOptions& Options = {});

// A program running beside the test (a server it talks to, a client it answers), with the test's
// standard streams. When it goes it is sent SIGTERM and waited for, unless it has ended already.
class TChildProcess {
 public:
  // Starts Argv[0] (looked up in PATH); in a process group of its own when NewGroup. Throws
  // std::runtime_error when the program cannot be started.
  explicit TChildProcess(const std::vector<std::string>& Argv, bool NewGroup = false);
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  ~TChildProcess();
  // Waits for the program's end and returns its exit code (128 + the signal number when a signal
  // ended it); later calls return the same code.
  int Wait();
  // Sends SIGTERM and waits.
  int Stop();

 private:
  pid_t FPid = -1;
  int FExitCode = -1;
};

// The path of the built command-line tool, build/bin/kxsoap; throws std::runtime_error when it
// has not been built.
const std::string& KxsoapTool();

// Quotes a word for /bin/sh.
std::string ShellQuote(const std::string& Word);
// Splits an option string at blanks into words (no quoting: for fixed option lists).
std::vector<std::string> SplitWords(const std::string& Text);
// Text without its final line breaks.
std::string ChompLineBreaks(std::string Text);

}  // namespace kxtest
