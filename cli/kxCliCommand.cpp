// Subcommand registry and help texts of the command-line tool.
#include <kxsoap/cli/kxCliCommand.h>

#include <kxsoap/cli/kxCliSharedOptions.h>

#include <istream>
#include <iterator>

namespace kx::cli {

namespace {
std::vector<TCliCommand>& Commands() {
  static std::vector<TCliCommand> commands;
  return commands;
}
}  // namespace

TCliCommandRegistration::TCliCommandRegistration(TCliCommand Command) {
  if (Command.PrintsResult) Command.Options.push_back(cliopt::Out());
  Commands().push_back(std::move(Command));
}

const std::vector<TCliCommand>& CliCommands() { return Commands(); }

const std::vector<TCliExitCodeText>& CliExitCodeTexts() {
  static const std::vector<TCliExitCodeText> texts = {
      {ecSuccess, "success"},
      {ecFailure, "failure: the error's message (and what it concerns) on standard error"},
      {ecUsage, "usage error: wrong options or arguments"},
      {ecNotTrusted,
       "not trusted: the signatures verified, but a signer is not trusted (verify, "
       "chain)"},
      {ecSoapFault, "SOAP Fault: the peer answered with a SOAP Fault (send)"},
  };
  return texts;
}

const char* CliFilesText() {
  return "Input is read from standard input and output written to standard output unless a\n"
         "subcommand names a file. Any input file may be a pipe or a FIFO, and - names standard\n"
         "input (for one input of a run). --out FILE writes the output to FILE, which is replaced\n"
         "only when the subcommand succeeds (or gives its verdict, exit code 3 or 4).\n";
}

std::string CommandUsage(const TCliCommand& Command) {
  std::string text = "Usage: " + Command.Synopsis + "\n\n";
  if (!Command.Description.empty()) text += Command.Description + "\n";
  text += "Options:\n" + FormatOptions(Command.Options);
  if (!Command.Notes.empty()) text += "\n" + Command.Notes;
  return text;
}

std::string ReadAll(std::istream& In) {
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace kx::cli
