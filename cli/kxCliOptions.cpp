// Option tables of the command-line tool: scanning arguments against a table, and the option
// part of a help text.
#include <kxsoap/cli/kxCliOptions.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace kx::cli {

namespace {

// Help texts are wrapped to this many columns.
constexpr size_t HelpWidth = 92;
// The help column starts after the widest option, but not further right than this.
constexpr size_t MaxHelpColumn = 34;

bool IsOption(const std::string& Arg) { return Arg.size() > 2 && Arg.compare(0, 2, "--") == 0; }

const TCliOption* FindOption(const std::vector<TCliOption>& Options, const std::string& Name) {
  for (const TCliOption& option : Options) {
    if (option.Name == Name) return &option;
  }
  return nullptr;
}

// "  --name VALUE" as the help lists it.
std::string OptionLabel(const TCliOption& Option) {
  std::string label = "  --" + Option.Name;
  if (!Option.ValueName.empty()) label += " " + Option.ValueName;
  return label;
}

// Text wrapped at blanks into lines of at most HelpWidth columns, each after Indent blanks; the
// first line continues Label, which is padded to Indent (or gets a line of its own when longer).
std::string Wrap(const std::string& Label, const std::string& Text, size_t Indent) {
  std::string out = Label;
  size_t column = Label.size();
  if (column + 1 > Indent) {
    out += "\n";
    column = 0;
  }
  std::istringstream words(Text);
  std::string word;
  bool lineStart = true;
  while (words >> word) {
    if (!lineStart && column + 1 + word.size() > HelpWidth) {
      out += "\n";
      column = 0;
      lineStart = true;
    }
    if (lineStart) {
      out.append(Indent - column, ' ');
      column = Indent;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out + "\n";
}

}  // namespace

TCliOption TCliOption::WithHelp(std::string Text) const {
  TCliOption copy = *this;
  copy.Help = std::move(Text);
  return copy;
}

TCliOption FlagOption(std::string Name, std::string Help) {
  TCliOption option;
  option.Name = std::move(Name);
  option.Help = std::move(Help);
  return option;
}

TCliOption ValueOption(std::string Name, TCliValueType Type, std::string ValueName,
                       std::string Help) {
  TCliOption option = FlagOption(std::move(Name), std::move(Help));
  option.Kind = TCliValueKind::Value;
  option.Type = Type;
  option.ValueName = std::move(ValueName);
  return option;
}

TCliOption RepeatableOption(std::string Name, TCliValueType Type, std::string ValueName,
                            std::string Help) {
  TCliOption option = ValueOption(std::move(Name), Type, std::move(ValueName), std::move(Help));
  option.Kind = TCliValueKind::Repeatable;
  return option;
}

TCliOption ChoiceOption(std::string Name, std::string ValueName, std::vector<std::string> Choices,
                        std::string Help) {
  TCliOption option =
      ValueOption(std::move(Name), TCliValueType::Choice, std::move(ValueName), std::move(Help));
  option.Choices = std::move(Choices);
  return option;
}

TCliArgs::TCliArgs(const std::vector<TCliOption>& Options, const std::vector<std::string>& Args)
    : FOptions(Options) {
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (!IsOption(a)) {
      FItems.push_back({std::string(), a});
      continue;
    }
    const size_t eq = a.find('=');
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const TCliOption* option = FindOption(FOptions, name);
    if (!option) throw ECliUsageError("unknown option --" + name);
    if (option->Kind == TCliValueKind::Flag) {
      if (eq != std::string::npos) throw ECliUsageError("option --" + name + " takes no value");
      FItems.push_back({name, std::string()});
    } else if (eq != std::string::npos) {
      FItems.push_back({name, a.substr(eq + 1)});
    } else if (i + 1 < Args.size() && Args[i + 1].compare(0, 2, "--") != 0) {
      FItems.push_back({name, Args[++i]});
    } else {
      throw ECliUsageError("option --" + name + " needs a value");
    }
  }
}

const TCliOption& TCliArgs::Option(const std::string& Name) const {
  const TCliOption* option = FindOption(FOptions, Name);
  if (!option)
    throw std::logic_error("option --" + Name + " is not in the subcommand's option table");
  return *option;
}

std::string TCliArgs::Value(const std::string& Name, const std::string& Default) {
  std::vector<std::string> values = Values(Name);
  return values.empty() ? Default : values.back();
}

std::vector<std::string> TCliArgs::Values(const std::string& Name) {
  if (Option(Name).Kind == TCliValueKind::Flag)
    throw std::logic_error("option --" + Name + " is a flag");
  std::vector<std::string> result;
  for (TItem& item : FItems) {
    if (item.Name != Name) continue;
    item.Used = true;
    result.push_back(item.Value);
  }
  return result;
}

bool TCliArgs::Has(const std::string& Name) {
  if (Option(Name).Kind != TCliValueKind::Flag)
    throw std::logic_error("option --" + Name + " takes a value");
  bool found = false;
  for (TItem& item : FItems) {
    if (item.Name != Name) continue;
    item.Used = true;
    found = true;
  }
  return found;
}

std::vector<std::string> TCliArgs::Positional() {
  std::vector<std::string> result;
  for (TItem& item : FItems) {
    if (!item.Name.empty()) continue;
    item.Used = true;
    result.push_back(item.Value);
  }
  return result;
}

std::vector<std::string> TCliArgs::StandardInputOptions() const {
  std::vector<std::string> names;
  for (const TItem& item : FItems) {
    if (!item.Name.empty() && item.Value == "-" && Option(item.Name).Type == TCliValueType::Path)
      names.push_back(item.Name);
  }
  return names;
}

void TCliArgs::CheckAllUsed() const {
  for (const TItem& item : FItems) {
    if (!item.Used) {
      throw ECliUsageError(item.Name.empty() ? "unexpected argument '" + item.Value + "'"
                                             : "unknown option --" + item.Name);
    }
  }
}

std::string FormatOptions(const std::vector<TCliOption>& Options) {
  const TCliOption help = FlagOption("help", "show this text");
  std::vector<const TCliOption*> rows;
  for (const TCliOption& option : Options) rows.push_back(&option);
  rows.push_back(&help);
  size_t column = 0;
  for (const TCliOption* option : rows) {
    const size_t width = OptionLabel(*option).size() + 2;
    if (width <= MaxHelpColumn) column = std::max(column, width);
  }
  std::string out;
  for (const TCliOption* option : rows) {
    std::string text = option->Help;
    if (option->Kind == TCliValueKind::Repeatable) text += " (repeatable)";
    out += Wrap(OptionLabel(*option), text, column);
  }
  return out;
}

}  // namespace kx::cli
