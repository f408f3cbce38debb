// The JSON output of the command-line tool's --json options: a small writer of one JSON document
// (RFC 8259), indented two spaces per level, for scripts that read what a subcommand found.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kx::cli {

// Writes one JSON value to a stream as calls arrive: objects and arrays are opened and closed,
// members are named by Key before their value, and commas and indentation follow from that.
// Strings are UTF-8: every control character is escaped, other characters are kept as they are,
// and a malformed UTF-8 sequence becomes U+FFFD so that the document stays valid.
//
//   TCliJsonWriter json(std::cout);
//   json.BeginObject();
//   json.Member("path", "/soap:Envelope/soap:Body");
//   json.EndObject();
//   json.Finish();  // the final line break
class TCliJsonWriter {
 public:
  explicit TCliJsonWriter(std::ostream& Out);
  TCliJsonWriter(const TCliJsonWriter&) = delete;
  TCliJsonWriter& operator=(const TCliJsonWriter&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the open object.
  void Key(std::string_view Name);

  void String(std::string_view Value);
  void Number(int64_t Value);
  void Bool(bool Value);
  void Null();

  // Key and value at once.
  void Member(std::string_view Name, std::string_view Value);
  void Member(std::string_view Name, const char* Value);
  void Member(std::string_view Name, int64_t Value);
  void Member(std::string_view Name, int Value);
  void Member(std::string_view Name, bool Value);
  // A member whose value is an array of strings.
  void Member(std::string_view Name, const std::vector<std::string>& Values);

  // Ends the document with a line break.
  void Finish();

  // Value as a JSON string literal, quotes included.
  static std::string Quote(std::string_view Value);

 private:
  // Writes what comes before a value: the comma after an earlier one, the indentation.
  void BeforeValue();
  void Open(char Bracket);
  void Close(char Bracket);

  std::ostream& FOut;
  std::vector<bool> FHasItems;  // per open object or array: whether it holds an item yet
  bool FAfterKey = false;
};

}  // namespace kx::cli
