// The option tables of the command-line tool: each subcommand declares its options once, and the
// table drives both the scanning of its arguments and its --help text.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <string>
#include <vector>

namespace kx::cli {

// Raised for wrong options; the caller prints the message and the subcommand's usage (exit 2).
class ECliUsageError : public Exception {
 public:
  using Exception::Exception;
};

// Whether an option takes a value, and how often.
enum class TCliValueKind {
  Flag,        // --name, never a value
  Value,       // --name VALUE or --name=VALUE; given twice, the last one counts
  Repeatable,  // like Value, every occurrence counts
};

// What an option's value is, for help texts, manual pages and shell completion. Scanning does not
// check it: each subcommand checks its values itself.
enum class TCliValueType {
  None,  // a flag
  Text,
  Path,    // a file name
  Number,  // a whole number
  Choice,  // one of Choices
  EnvVar,  // the name of an environment variable
};

// One row of a subcommand's option table.
struct TCliOption {
  std::string Name;  // without the leading "--"
  TCliValueKind Kind = TCliValueKind::Flag;
  TCliValueType Type = TCliValueType::None;
  std::string ValueName;  // the value's placeholder in help texts ("FILE"); empty for a flag
  std::string Help;       // one paragraph; the help output wraps it
  std::vector<std::string> Choices;  // the values of a Choice option
  std::string Secret;                // for NAME-env and NAME-file, the secret's NAME; else empty

  // The same option with a help text of its own: shared options keep their name, kind and type
  // everywhere, and each subcommand says what the value is for it.
  TCliOption WithHelp(std::string Text) const;
};

// Rows of a table: a flag, a value option, a repeatable value option, and a value option whose
// value is one of Choices.
TCliOption FlagOption(std::string Name, std::string Help);
TCliOption ValueOption(std::string Name, TCliValueType Type, std::string ValueName,
                       std::string Help);
TCliOption RepeatableOption(std::string Name, TCliValueType Type, std::string ValueName,
                            std::string Help);
TCliOption ChoiceOption(std::string Name, std::string ValueName, std::vector<std::string> Choices,
                        std::string Help);

// The arguments of one run, scanned against a subcommand's option table: "--name value",
// "--name=value", flags, and positional arguments (anything not starting with "--", and "--").
// A name not in the table, a value option without a value (the end, or an argument starting
// with "--", follows) and a flag given "=value" raise ECliUsageError.
class TCliArgs {
 public:
  TCliArgs(const std::vector<TCliOption>& Options, const std::vector<std::string>& Args);
  // The option's value (last occurrence) or Default.
  std::string Value(const std::string& Name, const std::string& Default = std::string());
  // Every value given for the option, in order.
  std::vector<std::string> Values(const std::string& Name);
  // Whether the flag was given.
  bool Has(const std::string& Name);
  // Arguments that are not options, in order.
  std::vector<std::string> Positional();
  // The names of the Path options given "-", in order, each as often as given; asking does not
  // count as using them.
  std::vector<std::string> StandardInputOptions() const;
  // Raises ECliUsageError naming the first argument no call above asked for: a positional one,
  // or an option of the table that this run does not use ("unknown option").
  void CheckAllUsed() const;

 private:
  struct TItem {
    std::string Name;  // empty for a positional argument
    std::string Value;
    bool Used = false;
  };
  // The table's row for Name; asking for a name the table lacks is a programming error.
  const TCliOption& Option(const std::string& Name) const;

  const std::vector<TCliOption>& FOptions;
  std::vector<TItem> FItems;
};

// The option lines of a help text, one paragraph per option, wrapped to the terminal width
// the help texts use; --help itself comes last.
std::string FormatOptions(const std::vector<TCliOption>& Options);

}  // namespace kx::cli
