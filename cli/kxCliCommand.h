// Subcommands of the kxsoap command-line tool. Each subcommand lives in its own source file and
// registers itself with a static TCliCommandRegistration.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace kx::cli {

// The standard streams a subcommand works on (binary, bytes exact).
struct TCliIO {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
};

struct TCliCommand {
  std::string Name;
  std::string Summary;  // one line for "kxsoap --help"
  std::string Usage;    // the full text for "kxsoap NAME --help"
  // Runs with the arguments after the subcommand name; returns the exit code. Errors of the
  // library's types are caught by the caller, printed as their message, and give exit code 1.
  std::function<int(const std::vector<std::string>& Args, TCliIO& IO)> Run;
};

class TCliCommandRegistration {
 public:
  explicit TCliCommandRegistration(TCliCommand Command);
};

const std::vector<TCliCommand>& CliCommands();

// Raised for wrong options; the caller prints the message and the subcommand's usage (exit 2).
class ECliUsageError : public std::exception {
 public:
  explicit ECliUsageError(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// A small option scanner: "--name value", "--name=value" and flags.
class TCliArgs {
 public:
  explicit TCliArgs(const std::vector<std::string>& Args);
  // The option's value (last occurrence) or Default; raises ECliUsageError when it lacks a value.
  std::string Value(const std::string& Name, const std::string& Default = std::string());
  // Every value given for a repeatable option.
  std::vector<std::string> Values(const std::string& Name);
  bool Has(const std::string& Name);
  // Arguments that are not options, in order.
  std::vector<std::string> Positional();
  // Raises ECliUsageError naming the first option no call above asked for.
  void CheckAllUsed() const;

 private:
  struct Item {
    std::string Name;   // empty for a positional argument
    std::string Value;
    bool HasValue;
    bool Inline;  // given as --name=value
    bool Used = false;
  };
  std::vector<Item> FItems;
};

// Reads all of standard input as bytes.
std::string ReadAll(std::istream& In);

}  // namespace kx::cli
