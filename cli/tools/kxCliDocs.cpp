// kxsoap_cli_docs: writes the manual pages of the command-line tool (kxsoap.1 and one
// kxsoap-NAME.1 per subcommand, troff with the man macros) and its bash completion script, from
// the subcommands' registrations and option tables, so that both follow every change of a table.
//
//   kxsoap_cli_docs MAN_DIR COMPLETION_FILE VERSION
#include <kxsoap/cli/kxCliCommand.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kx::cli {
namespace {

// Text for a troff input line: backslashes and hyphens escaped (an option's "--" stays two ASCII
// hyphens in every output device).
std::string Escape(const std::string& Text) {
  // Works character by character, so what it adds is not escaped again: "--out" becomes "\-\-out",
  // and a backslash becomes "\e", which troff prints as a backslash. Apply it once, to plain text
  // and not to text that already holds troff requests.
  std::string out;
  for (char c : Text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// A troff input line that starts with a control character would be read as a request.
std::string TextLine(const std::string& Line) {
  std::string escaped = Escape(Line);
  // "\&" prints nothing but moves the dot or quote off the start of the line: ".pem files" becomes
  // "\&.pem files". It is added after escaping, or its own backslash would be escaped and printed.
  if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
  return escaped + "\n";
}

// A line break at the end of the text adds no empty last line, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Blank(const std::string& Line) {
  // An empty line counts as blank, since all_of is true for an empty range. The unsigned char
  // parameter matters: isspace is undefined for negative values, which bytes of UTF-8 text can be
  // as char.
  return std::all_of(Line.begin(), Line.end(), [](unsigned char c) { return std::isspace(c); });
}

// Help-text paragraphs as troff: blank lines part paragraphs, lines of running text are filled,
// indented lines (examples, tables) are kept as they are, and a line starting with "- " starts a
// list item.
std::string Paragraphs(const std::string& Text) {
  // Two flags carry the state from line to line: inVerbatim means an .RS/.nf block is open and
  // must be closed, inParagraph means running text can go on without a new .PP. Both ways out of a
  // verbatim block clear both flags, so the text after an example starts a paragraph of its own.
  std::string out;
  bool inParagraph = false;
  bool inVerbatim = false;
  for (const std::string& line : Lines(Text)) {
    if (Blank(line)) {
      if (inVerbatim) out += ".fi\n.RE\n";
      inVerbatim = inParagraph = false;
      continue;
    }
    // Reading line[0] needs no length check, as blank lines, empty ones included, were dealt with
    // above.
    const bool indented = line[0] == ' ' || line[0] == '\t';
    if (indented) {
      if (!inVerbatim) out += ".RS 4\n.nf\n";
      inVerbatim = true;
      // Takes off at most two leading blanks, because .RS already indents the block; deeper
      // indentation survives. A line indented by four keeps two, a line indented by one loses just
      // that one.
      out += TextLine(line.substr(std::min(line.find_first_not_of(" \t"), size_t{2})));
      continue;
    }
    if (inVerbatim) {
      out += ".fi\n.RE\n";
      inVerbatim = inParagraph = false;
    }
    if (line.compare(0, 2, "- ") == 0) {
      out += ".IP \\(bu 2\n" + TextLine(line.substr(2));
      // Lines that follow the item without an indent or a blank line between are filled into it,
      // since no .PP is written for them.
      inParagraph = true;
      continue;
    }
    if (!inParagraph) out += ".PP\n";
    inParagraph = true;
    out += TextLine(line);
  }
  // A text that ends inside an example still has its block open; without this the next section of
  // the page would be unfilled and indented too.
  if (inVerbatim) out += ".fi\n.RE\n";
  return out;
}

std::string Upper(std::string Text) {
  // toupper, like isspace, needs the value of an unsigned char.
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// The page name is put in capitals before it is escaped, so the escapes themselves are not
// changed. The date field is left empty, so the same tables and version give the same page on any
// day.
std::string Header(const std::string& Page, const std::string& Version) {
  return ".TH " + Escape(Upper(Page)) + " 1 \"\" \"kxsoap " + Escape(Version) +
         "\" \"User Commands\"\n";
}

// Sorting makes the pages and the script independent of the order in which the subcommands were
// registered. The pointers refer to the elements of CliCommands, which must not change while they
// are in use.
std::vector<const TCliCommand*> SortedCommands() {
  std::vector<const TCliCommand*> commands;
  for (const TCliCommand& c : CliCommands()) commands.push_back(&c);
  std::sort(commands.begin(), commands.end(), [](auto* a, auto* b) { return a->Name < b->Name; });
  return commands;
}

std::string OptionItem(const TCliOption& Option) {
  std::string label = "\\fB" + Escape("--" + Option.Name) + "\\fR";
  if (!Option.ValueName.empty()) label += " \\fI" + Escape(Option.ValueName) + "\\fR";
  std::string help = Option.Help;  // one paragraph: a line break in it is a blank
  // TextLine guards just the start of the string it is given. A line break left inside would start
  // a second input line, and a dot there would be read as a request.
  std::replace(help.begin(), help.end(), '\n', ' ');
  if (Option.Kind == TCliValueKind::Repeatable) help += " (repeatable)";
  return ".TP\n" + label + "\n" + TextLine(help);
}

// The description and notes are left out with their headings when empty. Text from the tables
// passes through Escape, TextLine or Paragraphs; the requests around it are written as they are.
std::string CommandPage(const TCliCommand& Command, const std::string& Version) {
  const std::string page = "kxsoap-" + Command.Name;
  std::string out = Header(page, Version);
  out += ".SH NAME\n" + Escape(page) + " \\- " + Escape(Command.Summary) + "\n";
  out += ".SH SYNOPSIS\n.nf\n";
  // Continuation lines are indented for the help's "Usage: " in front of the first one.
  const size_t usageWidth = std::string("Usage: ").size();
  bool first = true;
  for (const std::string& line : Lines(Command.Synopsis)) {
    // usageWidth is 7, so a continuation line indented by 7 ends flush with the first line, and
    // one indented by 9 keeps 2 blanks of its own.
    out += TextLine(first ? line : line.substr(std::min(line.find_first_not_of(' '), usageWidth)));
    first = false;
  }
  out += ".fi\n";
  if (!Command.Description.empty()) out += ".SH DESCRIPTION\n" + Paragraphs(Command.Description);
  out += ".SH OPTIONS\n";
  for (const TCliOption& option : Command.Options) out += OptionItem(option);
  // --help is added by hand because main handles it before the option table is used; Completion
  // adds it for the same reason.
  out += OptionItem(FlagOption("help", "show the usage text and exit"));
  if (!Command.Notes.empty()) out += ".SH NOTES\n" + Paragraphs(Command.Notes);
  out += ".SH SEE ALSO\n.BR kxsoap (1)\n";
  return out;
}

std::string ToolPage(const std::string& Version) {
  // The literals below are troff already, with hyphens escaped by hand, and must not go through
  // Escape. New text added to them needs the same care.
  std::string out = Header("kxsoap", Version);
  out +=
      ".SH NAME\nkxsoap \\- SOAP messages with WS\\-Security, transfer encodings and related "
      "tools\n";
  out +=
      ".SH SYNOPSIS\n.nf\n\\fBkxsoap\\fR \\fISUBCOMMAND\\fR [\\fIOPTIONS\\fR]\n"
      "\\fBkxsoap\\fR \\fISUBCOMMAND\\fR \\fB\\-\\-help\\fR\n\\fBkxsoap \\-\\-help\\fR\n"
      "\\fBkxsoap \\-\\-version\\fR\n.fi\n";
  out +=
      ".SH DESCRIPTION\n.PP\n"
      "\\fBkxsoap\\fR signs, verifies, encrypts and decrypts SOAP messages with WS\\-Security "
      "and works with the certificates, canonical forms, transfer encodings and HTTP "
      "authorization values around them.\n" +
      Paragraphs(CliFilesText()) +
      ".PP\nEach subcommand has a manual page of its own, and \\fBkxsoap\\fR \\fISUBCOMMAND\\fR "
      "\\fB\\-\\-help\\fR prints its usage.\n";
  out += ".SH SUBCOMMANDS\n";
  const auto commands = SortedCommands();
  for (const TCliCommand* c : commands) {
    out += ".TP\n\\fB" + Escape(c->Name) + "\\fR\n" + TextLine(c->Summary);
  }
  out += ".SH EXIT STATUS\n";
  for (const TCliExitCodeText& e : CliExitCodeTexts())
    out += ".TP\n" + std::to_string(e.Code) + "\n" + TextLine(e.Text);
  out += ".SH SEE ALSO\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    // .BR sets its arguments in bold and roman in turn, so the name is bold and "(1)," is roman.
    // The comma is left off the last entry.
    out += ".BR " + Escape("kxsoap-" + commands[i]->Name) + " (1)" +
           (i + 1 < commands.size() ? "," : "") + "\n";
  }
  return out;
}

// A word for a bash script, in single quotes.
std::string Quoted(const std::string& Word) {
  // Nothing can be escaped inside single quotes in bash, so a quote in the word closes the string,
  // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : Word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The whole list is one quoted word because compgen -W splits it at blanks itself; an entry that
// holds a blank would be offered as two.
std::string Words(const std::vector<std::string>& List) {
  std::string out;
  for (const std::string& w : List) out += (out.empty() ? "" : " ") + w;
  return Quoted(out);
}

// The script first completes the subcommand, then tries the value of an option through a case on
// "command option", and falls back to the subcommand's options or file names when no arm matches.
std::string Completion() {
  const auto commands = SortedCommands();
  std::vector<std::string> names;
  for (const TCliCommand* c : commands) names.push_back(c->Name);
  names.push_back("--help");
  std::string out =
      "# bash completion for kxsoap, written from the tool's option tables -*- shell-script -*-\n\n"
      "_kxsoap() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  COMPREPLY=()\n"
      "  if ((COMP_CWORD == 1)); then\n"
      "    COMPREPLY=($(compgen -W " +
      Words(names) +
      " -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  local command=${COMP_WORDS[1]} option=$prev value=$cur\n"
      "  # --name=value: bash splits it at '=' into three words.\n"
      "  if [[ $cur == = ]]; then\n"
      "    value=\n"
      "  elif [[ $prev == = ]] && ((COMP_CWORD >= 3)); then\n"
      "    option=${COMP_WORDS[COMP_CWORD-2]}\n"
      "  elif [[ $cur == -* ]]; then\n"
      "    option=\n"
      "  fi\n"
      "  case \"$command $option\" in\n";
  // The loop sorts the case arms into separate buffers, because they are written in one case
  // statement while options belongs to a second one further down.
  std::string choices, paths, none, options;
  for (const TCliCommand* c : commands) {
    std::vector<std::string> all;
    for (const TCliOption& o : c->Options) {
      all.push_back("--" + o.Name);
      // A flag takes no value, so it gets no arm: after it the script goes on to offer options or
      // files.
      if (o.Kind == TCliValueKind::Flag) continue;
      const std::string key = Quoted(c->Name + " --" + o.Name);
      if (o.Type == TCliValueType::Choice && !o.Choices.empty()) {
        // Choice options need an arm apiece, as their word lists differ; the path options and the
        // rest share one arm per group, with their keys joined by " | ".
        choices += "    " + key + ")\n      COMPREPLY=($(compgen -W " + Words(o.Choices) +
                   " -- \"$value\"))\n      return ;;\n";
      } else if (o.Type == TCliValueType::Path) {
        paths += (paths.empty() ? "    " : " | ") + key;
      } else {
        // These values can't be guessed, and their arm returns with COMPREPLY empty, so no file
        // names are offered for them. A choice option without choices lands here too.
        none += (none.empty() ? "    " : " | ") + key;
      }
    }
    all.push_back("--help");
    options += "    " + Quoted(c->Name) + ") options=" + Words(all) + " ;;\n";
  }
  out += choices;
  // An arm without a pattern would be a syntax error in bash, so an empty group is left out
  // altogether.
  if (!paths.empty())
    out += paths +
           ")\n      compopt -o filenames\n      COMPREPLY=($(compgen -f -- \"$value\"))\n"
           "      return ;;\n";
  if (!none.empty()) out += none + ")\n      return ;;\n";
  out +=
      "  esac\n"
      "  local options=\n"
      "  case $command in\n" +
      options +
      "    *) return ;;\n"
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  else\n"
      "    compopt -o filenames\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -F _kxsoap kxsoap\n";
  return out;
}

bool WriteFile(const std::string& Path, const std::string& Text) {
  // Binary mode keeps the line breaks as LF on every platform. The file is emptied on opening, so
  // a failed write does not leave the old content; a missing directory is not created but reported
  // as a failure.
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Text;
  // Closing before the test flushes the buffer, so an error that shows up just then, such as a
  // full disk, is still seen.
  out.close();
  if (!out) std::cerr << "kxsoap_cli_docs: cannot write " << Path << "\n";
  return static_cast<bool>(out);
}

}  // namespace
}  // namespace kx::cli

int main(int argc, char** argv) {
  // The program name and three arguments make 4. Exit code 2 marks wrong usage, 1 a file that
  // could not be written.
  if (argc != 4) {
    std::cerr << "Usage: kxsoap_cli_docs MAN_DIR COMPLETION_FILE VERSION\n";
    return 2;
  }
  using namespace kx::cli;
  const std::string dir = argv[1];
  const std::string version = argv[3];
  bool ok = WriteFile(dir + "/kxsoap.1", ToolPage(version));
  // WriteFile stands to the left of "&& ok" so that it runs even after an earlier failure: the
  // remaining pages are still written, and ok stays false once one has failed.
  for (const TCliCommand* c : SortedCommands())
    ok = WriteFile(dir + "/kxsoap-" + c->Name + ".1", CommandPage(*c, version)) && ok;
  ok = WriteFile(argv[2], Completion()) && ok;
  return ok ? 0 : 1;
}
