// kxsoap: the command-line front end of the library.
#include <kxsoap/cli/kxCliCommand.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/dom/domDocument.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

void PrintHelp(std::ostream& Out) {
  Out << "Usage: kxsoap SUBCOMMAND [OPTIONS]\n"
         "       kxsoap SUBCOMMAND --help\n"
         "       kxsoap --version\n\n"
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

// "kxsoap VERSION", then the libraries it runs on as they report themselves at run time: the
// cryptographic library under the crypto provider and the XML parser.
void PrintVersion(std::ostream& Out) {
  Out << "kxsoap " << KXSOAP_VERSION << "\n";
  std::string crypto;
  try {
    crypto = kx::GetCryptProviderLibraryVersion();
  } catch (const kx::Exception& e) {
    crypto = "crypto provider not loaded: " + e.Message();
  }
  if (!crypto.empty()) Out << crypto << "\n";
  Out << "libxml2 " << kx::XmlParserVersion() << "\n";
}

// Runs the subcommand the arguments name. Usage errors print the subcommand's usage (exit 2);
// the library's errors print their message (exit 1).
int RunTool(const std::vector<std::string>& Args) {
  if (Args.empty() || Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    PrintHelp(std::cout);
    return Args.empty() ? 2 : 0;
  }
  if (Args[0] == "--version") {
    if (Args.size() > 1) {
      std::cerr << "kxsoap: --version takes no arguments\n";
      return 2;
    }
    kx::InitializeUnits();
    PrintVersion(std::cout);
    return 0;
  }
  const kx::cli::TCliCommand* command = nullptr;
  for (const auto& c : kx::cli::CliCommands()) {
    if (c.Name == Args[0]) command = &c;
  }
  if (!command) {
    std::cerr << "kxsoap: unknown subcommand '" << Args[0] << "' (see kxsoap --help)\n";
    return 2;
  }
  std::vector<std::string> rest(Args.begin() + 1, Args.end());
  for (const auto& a : rest) {
    if (a == "--help" || a == "-h") {
      std::cout << kx::cli::CommandUsage(*command);
      return 0;
    }
  }
  kx::InitializeUnits();
  kx::cli::TCliIO io{std::cin, std::cout, std::cerr};
  try {
    kx::cli::TCliArgs args(command->Options, rest);
    int rc = command->Run(args, io);
    std::cout.flush();
    return rc;
  } catch (const kx::cli::ECliUsageError& e) {
    std::cerr << "kxsoap " << command->Name << ": " << e.Message() << "\n\n"
              << kx::cli::CommandUsage(*command);
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Every error ends here: none may end the program without a message.
  try {
    return RunTool(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const kx::Exception& e) {
    std::cout.flush();
    std::cerr << e.Message() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "kxsoap: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return 1;
  } catch (...) {
    std::cout.flush();
    std::cerr << "kxsoap: an unexpected error ended the run\n";
    return 1;
  }
}
