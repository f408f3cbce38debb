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
