// Subcommands of the kxsoap command-line tool. Each subcommand lives in its own source file and
// registers itself, with its option table, by a static TCliCommandRegistration.
#pragma once

#include <kxsoap/cli/kxCliOptions.h>

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace kx::cli {

// The exit codes of the tool, as "kxsoap --help" lists them.
enum TCliExitCode : int {
  ecSuccess = 0,     // the subcommand did its work
  ecFailure = 1,     // an error, reported on standard error
  ecUsage = 2,       // wrong options or arguments
  ecNotTrusted = 3,  // signatures verified, but a signer is not trusted (verify, chain)
  ecSoapFault = 4,   // the peer answered with a SOAP Fault (send)
};

// One exit code with what it means, for "kxsoap --help" and the manual page.
struct TCliExitCodeText {
  int Code;
  const char* Text;
};
// Every exit code of the tool, in order.
const std::vector<TCliExitCodeText>& CliExitCodeTexts();

// What the tool does with its input and output files ("-", pipes, --out), one paragraph for
// "kxsoap --help" and the manual page.
const char* CliFilesText();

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
  // code. Errors of the library's types are caught by the caller, printed as their message (and
  // context), and give exit code 1; ECliUsageError gives exit code 2.
  std::function<int(TCliArgs& Args, TCliIO& IO)> Run;
  // Whether the subcommand prints a result on standard output: it then takes --out FILE, which
  // the caller handles (IO.Out is the file), and the file is put in place only for exit codes 0,
  // 3 and 4, whose output is complete.
  bool PrintsResult = true;
};

// Registers a subcommand; one that prints a result gets --out at the end of its options.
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
