// kxsoap ids: every Id-like attribute of a document, the names references can point at, with
// the values a receiver refuses because more than one element carries them.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliJson.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kx::cli {
namespace {

// A value for the tab-separated lines: a backslash, tab, line feed and carriage return as \\, \t,
// \n and \r, other control characters as \xHH, so that each attribute stays on one line. Id
// values are XML names in practice, which come out unchanged.
std::string LineValue(const std::string& Value) {
  // Lower-case digits, indexed by a value from 0 to 15.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : Value) {
    // Made unsigned so that bytes from 0x80 up do not turn negative; they would otherwise pass the
    // control character test and give a negative index after the shift.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          // The upper four bits, then the lower four: byte 0x1B gives the indexes 1 and 11,
          // written as \x1b.
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// The list goes to standard output and the warnings about repeated values to standard error, so
// the output can be piped on without the warnings mixing in.
int RunIds(TCliArgs& Args, TCliIO& IO) {
  const bool json = Args.Has("json");
  std::vector<std::string> files = Args.Positional();
  Args.CheckAllUsed();
  if (files.size() != 1) throw ECliUsageError("exactly one FILE is required");

  // Supplies the Id name for both the listing and the counting below. Using the same one keeps the
  // two results about the same attributes.
  const TkxXmlSecurityConfig config;
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  // Both settings affect how the text is parsed, so they must be made before loadXML.
  document.validateOnParse(false);
  document.preserveWhiteSpace(true);
  const TCliInput input{"", files[0], "an XML document"};
  const std::string text = ReadInput(IO, input);
  // loadXML reports failure through its result, not by an exception. The lambda turns that into
  // one, with the parser's reason and code, so that it is raised within the context naming the
  // input.
  WithInputContext(input, [&] {
    if (document.loadXML(text)) return;
    const IXMLDOMParseError error = document.parseError();
    throw EkxSoapMessageError(error.reason(), error.errorCode());
  });
  const std::vector<TkxIdAttribute> ids = ListIdAttributes(document, config.IdName());
  // Counts over the whole document up front, so that the first element carrying a repeated value
  // is already recognised as a duplicate.
  const std::unordered_map<std::string, int> counts = CountIdValues(document, config.IdName());
  // True when the value occurs more than once; a value that was not counted is not a duplicate. It
  // holds counts by reference and must not outlive it.
  auto duplicate = [&counts](const std::string& Value) {
    const auto it = counts.find(Value);
    return it != counts.end() && it->second > 1;
  };

  std::set<std::string> warned;
  for (const TkxIdAttribute& id : ids) {
    // The insert succeeds only the first time a value is seen, which gives one warning per value:
    // three elements with the Id "a" lead to one line with the count 3. The duplicate test comes
    // first and also ensures that counts.at finds its entry.
    if (duplicate(id.Value) && warned.insert(id.Value).second)
      IO.Err << "kxsoap ids: warning: " << counts.at(id.Value) << " elements carry the Id \""
             << LineValue(id.Value) << "\"; a receiver refuses a reference to it\n";
  }
  // Without any Id the JSON form still prints an empty array, while the line form prints nothing.
  if (json) {
    TCliJsonWriter out(IO.Out);
    out.BeginArray();
    for (const TkxIdAttribute& id : ids) {
      out.BeginObject();
      out.Member("path", QualifiedElementPath(id.Element));
      out.Member("attribute", id.Name);
      // The value is passed on as it is. LineValue is for the tab-separated form only; using it
      // here would put a second layer of backslashes into the data.
      out.Member("value", id.Value);
      out.Member("duplicate", duplicate(id.Value));
      out.EndObject();
    }
    out.EndArray();
    out.Finish();
  } else {
    // Only the value is escaped, as it alone can hold tabs or line breaks; XML names cannot.
    for (const TkxIdAttribute& id : ids)
      IO.Out << QualifiedElementPath(id.Element) << "\t" << id.Name << "\t" << LineValue(id.Value)
             << "\n";
  }
  // Duplicates are a warning, not a failure, so the exit code stays 0.
  return 0;
}

// The escapes named in the help are those LineValue writes, and the JSON member names are those
// written in RunIds; they have to be changed together.
TCliCommandRegistration Registration({
    "ids",
    "list the Id attributes of a document, the names references can point at",
    "kxsoap ids [--json] FILE",
    "Prints every attribute of FILE that a receiver takes for an Id (wsu:Id, Id, ID and\n"
    "xml:id), in document order, one line each: the element's path of qualified names (with\n"
    "\"[n]\" among siblings of the same name), the attribute's qualified name and its value,\n"
    "separated by tabs (a backslash and control characters of a value written as \\\\, \\t, \\n,\n"
    "\\r or \\xHH). A value that more than one element carries is reported on standard error:\n"
    "a receiver refuses a reference to it.\n",
    {
        FlagOption("json", "print the attributes as one JSON array (see below)"),
    },
    "--json prints an array with one object per attribute: \"path\", \"attribute\" and \"value\"\n"
    "(strings, as the lines give them) and \"duplicate\" (true when more than one element\n"
    "carries the value).\n"
    "\n"
    "A parse error (a DTD is refused) is reported on standard error with exit code 1.\n",
    RunIds,
});

}  // namespace
}  // namespace kx::cli
