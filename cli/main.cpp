// kxsoap: the command-line front end of the library.
#include <kxsoap/cli/kxCliCommand.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <algorithm>
#include <iostream>

namespace {

void PrintHelp(std::ostream& Out) {
  Out << "Usage: kxsoap SUBCOMMAND [OPTIONS]\n"
         "       kxsoap SUBCOMMAND --help\n\n"
         "SOAP messages with WS-Security, transfer encodings and related tools.\n"
         "Input is read from standard input and output written to standard output unless a\n"
         "subcommand names a file.\n\nSubcommands:\n";
  std::vector<const kx::cli::TCliCommand*> commands;
  for (const auto& c : kx::cli::CliCommands()) commands.push_back(&c);
  std::sort(commands.begin(), commands.end(), [](auto* a, auto* b) { return a->Name < b->Name; });
  for (const auto* command : commands) {
    const auto& c = *command;
    Out << "  " << c.Name << std::string(c.Name.size() < 12 ? 12 - c.Name.size() : 1, ' ')
        << c.Summary << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(std::cout);
    return args.empty() ? 2 : 0;
  }
  const kx::cli::TCliCommand* command = nullptr;
  for (const auto& c : kx::cli::CliCommands()) {
    if (c.Name == args[0]) command = &c;
  }
  if (!command) {
    std::cerr << "kxsoap: unknown subcommand '" << args[0] << "' (see kxsoap --help)\n";
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest) {
    if (a == "--help" || a == "-h") {
      std::cout << command->Usage;
      return 0;
    }
  }
  kx::InitializeUnits();
  kx::cli::TCliIO io{std::cin, std::cout, std::cerr};
  try {
    int rc = command->Run(rest, io);
    std::cout.flush();
    return rc;
  } catch (const kx::cli::ECliUsageError& e) {
    std::cerr << "kxsoap " << command->Name << ": " << e.what() << "\n\n" << command->Usage;
    return 2;
  } catch (const kx::Exception& e) {
    std::cout.flush();
    std::cerr << e.Message() << "\n";
    return 1;
  }
}
