// kxsoap: the command-line front end of the library.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliSharedOptions.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/dom/domDocument.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <malloc.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace kx::cli;

void PrintHelp(std::ostream& Out) {
  Out << "Usage: kxsoap SUBCOMMAND [OPTIONS]\n"
         "       kxsoap SUBCOMMAND --help\n"
         "       kxsoap --version\n\n"
         "SOAP messages with WS-Security, transfer encodings and related tools.\n"
      << CliFilesText() << "\nExit codes:\n";
  for (const TCliExitCodeText& e : CliExitCodeTexts())
    Out << "  " << e.Code << "  " << e.Text << "\n";
  Out << "\nSubcommands:\n";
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

// Whether an exit code ends a run whose output is complete: a success or a verdict.
bool OutputComplete(int ExitCode) {
  return ExitCode == ecSuccess || ExitCode == ecNotTrusted || ExitCode == ecSoapFault;
}

// Runs the subcommand the arguments name. Usage errors print the subcommand's usage (exit 2);
// the library's errors print their message (exit 1).
int RunTool(const std::vector<std::string>& Args) {
  if (Args.empty() || Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    PrintHelp(std::cout);
    return Args.empty() ? ecUsage : ecSuccess;
  }
  if (Args[0] == "--version") {
    if (Args.size() > 1) {
      std::cerr << "kxsoap: --version takes no arguments\n";
      return ecUsage;
    }
    kx::InitializeUnits();
    PrintVersion(std::cout);
    return ecSuccess;
  }
  const kx::cli::TCliCommand* command = nullptr;
  for (const auto& c : kx::cli::CliCommands()) {
    if (c.Name == Args[0]) command = &c;
  }
  if (!command) {
    std::cerr << "kxsoap: unknown subcommand '" << Args[0] << "' (see kxsoap --help)\n";
    return ecUsage;
  }
  std::vector<std::string> rest(Args.begin() + 1, Args.end());
  for (const auto& a : rest) {
    if (a == "--help" || a == "-h") {
      std::cout << CommandUsage(*command);
      return ecSuccess;
    }
  }
  kx::InitializeUnits();
  try {
    TCliArgs args(command->Options, rest);
    CheckOneStandardInput(args);
    // With --out the output goes to the file, put in place once the run is complete; a run that
    // ends otherwise (an error, exit code 1 or 2) removes it as the file object goes.
    std::unique_ptr<TCliOutputFile> out;
    if (command->PrintsResult) {
      const std::string name = args.Value(cliopt::Out().Name);
      if (!name.empty() && name != "-") out = std::make_unique<TCliOutputFile>(name);
    }
    TCliIO io{std::cin, out ? out->Stream() : std::cout, std::cerr};
    const int rc = command->Run(args, io);
    if (out && OutputComplete(rc)) out->Commit();
    std::cout.flush();
    return rc;
  } catch (const ECliUsageError& e) {
    std::cerr << "kxsoap " << command->Name << ": " << e.Message() << "\n\n"
              << CommandUsage(*command);
    return ecUsage;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
#ifdef M_MXFAST
  // A message's tree is millions of small blocks, freed at once after signing or decryption.
  // With glibc's fast bins on, the next large allocation merges them all again in one pass
  // (malloc_consolidate, a quarter of a large signing's time); without them each block is merged
  // as it is freed, which costs less in total for a tool that builds a few large trees.
  mallopt(M_MXFAST, 0);
#endif
  // Every error ends here: none may end the program without a message.
  try {
    return RunTool(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const kx::Exception& e) {
    // The error's own message first, then what it concerns (an Id, a reference, a file).
    std::cout.flush();
    std::cerr << e.Message() << (e.Context().empty() ? "" : ": " + e.Context()) << "\n";
    return ecFailure;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "kxsoap: out of memory\n";
    return ecFailure;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return ecFailure;
  } catch (...) {
    std::cout.flush();
    std::cerr << "kxsoap: an unexpected error ended the run\n";
    return ecFailure;
  }
}
