// kxsoap html: lists the forms, links, images, frames, meta tags and tables of an HTML page.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/html/kxHtmlParser.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

namespace kx::cli {

namespace {

// A text value in double quotes; quote, backslash and control bytes are escaped.
std::string Quoted(const std::string& Text) {
  std::string out = "\"";
  for (char c : Text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The attributes in document order: name="value", or the name alone when it has no value.
std::string Attributes(const TkxHtmlTag& Tag) {
  std::string out;
  for (int i = 0; i < Tag.AttributeCount(); ++i) {
    const TkxHtmlAttribute* a = Tag.AttributeItems(i);
    out += ' ';
    out += a->Name();
    if (a->Position() != 0) out += "=" + Quoted(a->Value());
  }
  return out;
}

// The text runs inside a link, with white space collapsed to single blanks.
std::string LinkText(const TkxHtmlLink& Link) {
  std::string out;
  bool blank = false;
  for (const TkxHtmlTag* t : Link.Tags()) {
    if (!t->IsText()) continue;
    for (char c : t->Text()) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        blank = !out.empty();
      } else {
        if (blank) out += ' ';
        blank = false;
        out += c;
      }
    }
  }
  return out;
}

void PrintPage(const TkxHtmlParser& Parser, std::ostream& Out) {
  if (!Parser.Title().empty()) Out << "title " << Quoted(Parser.Title()) << "\n";
  if (!Parser.BaseUrl().empty()) Out << "base " << Quoted(Parser.BaseUrl()) << "\n";

  for (int i = 0; i < Parser.Forms().Count(); ++i) {
    const TkxHtmlForm& form = *Parser.Forms().Items(i);
    Out << "form " << i + 1 << " controls=" << form.Controls().Count() << Attributes(form) << "\n";
    for (int k = 0; k < form.Controls().Count(); ++k) {
      const TkxHtmlTag& control = *form.Controls().Items(k);
      Out << "  control " << k + 1 << ' ' << control.Name() << Attributes(control) << "\n";
    }
  }
  for (int i = 0; i < Parser.Links().Count(); ++i) {
    const TkxHtmlLink& link = *Parser.Links().Items(i);
    Out << "link " << i + 1 << Attributes(link) << " text=" << Quoted(LinkText(link)) << "\n";
  }
  for (int i = 0; i < Parser.Images().Count(); ++i) {
    Out << "image " << i + 1 << Attributes(*Parser.Images().Items(i)) << "\n";
  }
  for (int i = 0; i < Parser.Frames().Count(); ++i) {
    const TkxHtmlFrame& frame = *Parser.Frames().Items(i);
    Out << "frame " << i + 1 << ' ' << frame.Name() << Attributes(frame) << "\n";
  }
  for (int i = 0; i < Parser.MetaTags().Count(); ++i) {
    Out << "meta " << i + 1 << Attributes(*Parser.MetaTags().Items(i)) << "\n";
  }

  // A table stands inside another when the other's cell holds it.
  std::map<const TkxHtmlTag*, int> parent;
  for (int i = 0; i < Parser.Tables().Count(); ++i) {
    const TkxHtmlTable& table = *Parser.Tables().Items(i);
    for (const TkxHtmlTableRow* row : table.Rows()) {
      for (const TkxHtmlTableCell* cell : row->Cells()) {
        for (const TkxHtmlTag* t : cell->Tags()) {
          if (dynamic_cast<const TkxHtmlTable*>(t)) parent[t] = i + 1;
        }
      }
    }
  }
  for (int i = 0; i < Parser.Tables().Count(); ++i) {
    const TkxHtmlTable& table = *Parser.Tables().Items(i);
    int widest = 0;
    std::string cells;
    for (int r = 0; r < table.Rows().Count(); ++r) {
      const int count = table.Rows().Items(r)->Cells().Count();
      widest = count > widest ? count : widest;
      cells += (r ? "," : "") + std::to_string(count);
    }
    const auto p = parent.find(&table);
    Out << "table " << i + 1 << " parent=" << (p == parent.end() ? 0 : p->second)
        << " size=" << table.Rows().Count() << 'x' << widest
        << " cells=" << (cells.empty() ? "-" : cells) << Attributes(table) << "\n";
  }
  Out << "summary forms=" << Parser.Forms().Count() << " links=" << Parser.Links().Count()
      << " images=" << Parser.Images().Count() << " frames=" << Parser.Frames().Count()
      << " meta=" << Parser.MetaTags().Count() << " tables=" << Parser.Tables().Count() << "\n";
}

int RunHtml(TCliArgs& Args, TCliIO& IO) {
  const std::vector<std::string> files = Args.Positional();
  Args.CheckAllUsed();
  if (files.size() != 1) throw ECliUsageError("name one HTML file (or - for standard input)");

  TkxHtmlParser parser;
  parser.SetParseMethod(pmAll);
  parser.Parse(ReadInput(IO, {"", files[0], "an HTML page"}));
  PrintPage(parser, IO.Out);
  return ecSuccess;
}

const TCliCommandRegistration HtmlCommand({
    "html",
    "list the forms, links, images, frames, meta tags and tables of an HTML page",
    "kxsoap html FILE",
    "Parses the HTML page FILE (- reads standard input) and writes one line per item found,\n"
    "in this order:\n\n"
    "  title TEXT                  the page's title, when it has one\n"
    "  base URL                    the href of its base tag, when it has one\n"
    "  form N controls=C ATTRS     each form; then, indented by two blanks, each of its controls:\n"
    "    control N TAG ATTRS       an input, select or textarea inside the form\n"
    "  link N ATTRS text=TEXT      each link, with the text inside it (white space collapsed)\n"
    "  image N ATTRS               each img tag\n"
    "  frame N TAG ATTRS           each frame and iframe\n"
    "  meta N ATTRS                each meta tag\n"
    "  table N parent=P size=RxW cells=C1,C2,... ATTRS\n"
    "                              each table: P is the table whose cell holds it (0 for none),\n"
    "                              R its rows, W the cells of its widest row, Ci the cells of\n"
    "                              row i (- when it has no rows)\n"
    "  summary forms=F links=L images=I frames=R meta=M tables=T\n\n"
    "N counts from 1 in document order. ATTRS are the tag's attributes as written, each as\n"
    "name=\"value\", or the name alone when it has no value. TEXT, URL and values are in\n"
    "double quotes, with \\\" for a quote, \\\\ for a backslash, and \\n, \\r, \\t or \\xHH\n"
    "for control bytes; entities are left as written. The exit code is 0, or 1 when FILE\n"
    "cannot be read.\n",
    {},
    "",
    RunHtml,
});

}  // namespace

}  // namespace kx::cli
