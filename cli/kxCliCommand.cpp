// Subcommand registry and option scanning of the command-line tool.
#include <kxsoap/cli/kxCliCommand.h>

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
  Commands().push_back(std::move(Command));
}

const std::vector<TCliCommand>& CliCommands() { return Commands(); }

TCliArgs::TCliArgs(const std::vector<std::string>& Args) {
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      size_t eq = a.find('=');
      if (eq != std::string::npos) {
        FItems.push_back({a.substr(2, eq - 2), a.substr(eq + 1), true, true});
      } else if (i + 1 < Args.size() && Args[i + 1].compare(0, 2, "--") != 0) {
        // The value is decided when the option is read: a flag leaves the next argument alone.
        FItems.push_back({a.substr(2), Args[i + 1], true, false});
        ++i;
      } else {
        FItems.push_back({a.substr(2), std::string(), false, false});
      }
    } else {
      FItems.push_back({std::string(), a, true, false});
    }
  }
}

std::string TCliArgs::Value(const std::string& Name, const std::string& Default) {
  std::string result = Default;
  for (auto& item : FItems) {
    if (item.Name != Name) continue;
    if (!item.HasValue) throw ECliUsageError("option --" + Name + " needs a value");
    item.Used = true;
    result = item.Value;
  }
  return result;
}

std::vector<std::string> TCliArgs::Values(const std::string& Name) {
  std::vector<std::string> result;
  for (auto& item : FItems) {
    if (item.Name != Name) continue;
    if (!item.HasValue) throw ECliUsageError("option --" + Name + " needs a value");
    item.Used = true;
    result.push_back(item.Value);
  }
  return result;
}

bool TCliArgs::Has(const std::string& Name) {
  bool found = false;
  for (size_t i = 0; i < FItems.size(); ++i) {
    Item& item = FItems[i];
    if (item.Name != Name) continue;
    found = true;
    item.Used = true;
    if (item.Inline) throw ECliUsageError("option --" + Name + " takes no value");
    if (item.HasValue) {
      // Scanning took the argument after the flag as its value: give it back as a positional one.
      Item positional{std::string(), item.Value, true, false};
      item.HasValue = false;
      item.Value.clear();
      FItems.insert(FItems.begin() + static_cast<long>(i) + 1, positional);
    }
  }
  return found;
}

std::vector<std::string> TCliArgs::Positional() {
  std::vector<std::string> result;
  for (auto& item : FItems) {
    if (item.Name.empty()) {
      item.Used = true;
      result.push_back(item.Value);
    }
  }
  return result;
}

void TCliArgs::CheckAllUsed() const {
  for (const auto& item : FItems) {
    if (!item.Used) {
      throw ECliUsageError(item.Name.empty() ? "unexpected argument '" + item.Value + "'"
                                             : "unknown option --" + item.Name);
    }
  }
}

std::string ReadAll(std::istream& In) {
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace kx::cli
