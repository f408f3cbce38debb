// Subcommands of the kxsoap command-line tool. Each subcommand lives in its own source file and
// registers itself, with its option table, by a static TCliCommandRegistration.
#pragma once

#include <kxsoap/cli/kxCliOptions.h>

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

// A subcommand: its name, its option table and the texts of its help around the options.
struct TCliCommand {
  std::string Name;
  std::string Summary;  // one line for "kxsoap --help"
  std::string
      Synopsis;  // the "Usage:" lines after the word "Usage: ", without the final line break
  std::string Description;  // the paragraphs between the synopsis and the options
  std::vector<TCliOption> Options;
  std::string Notes;  // paragraphs after the options; may be empty
  // Runs with the arguments after the subcommand name, scanned against Options; returns the exit
  // code. Errors of the library's types are caught by the caller, printed as their message, and
  // give exit code 1; ECliUsageError gives exit code 2.
  std::function<int(TCliArgs& Args, TCliIO& IO)> Run;
};

class TCliCommandRegistration {
 public:
  explicit TCliCommandRegistration(TCliCommand Command);
};

// Every registered subcommand, in registration order.
const std::vector<TCliCommand>& CliCommands();

// The full text of "kxsoap NAME --help": synopsis, description, the options of the table, notes.
std::string CommandUsage(const TCliCommand& Command);

// Reads all of standard input as bytes.
std::string ReadAll(std::istream& In);

}  // namespace kx::cli
