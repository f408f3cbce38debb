// The JSON writer of the command-line tool.
#include <kxsoap/cli/kxCliJson.h>

#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <ostream>

namespace kx::cli {

// Writes indented JSON straight to a stream as the calls arrive, without building a document in
// memory. FHasItems is a stack with one entry per open object or array, telling whether it already
// has an item; its depth gives the indentation. Values and keys pass through BeforeValue, which
// places commas and line breaks, while FAfterKey keeps a value on the line of its key. Callers
// must pair each Begin with its End and, inside an object, write a key before each value.
TCliJsonWriter::TCliJsonWriter(std::ostream& Out) : FOut(Out) {}

std::string TCliJsonWriter::Quote(std::string_view Value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(Value.size() + 2);
  out += '"';
  const char* p = Value.data();
  const char* end = p + Value.size();
  while (p < end) {
    // Unsigned, so that bytes from 0x80 up compare as large numbers and not as negative ones.
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      // Kept as UTF-8; only what is not UTF-8 is replaced.
      const utf8::TSequence s = utf8::Decode(p, end);
      if (s.Valid)
        out.append(p, s.Length);
      else
        utf8::Append(out, utf8::ReplacementChar);
      // Advances past the whole sequence, valid or not, so its remaining bytes are not examined
      // again.
      p += s.Length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++p;
  }
  out += '"';
  return out;
}

// A value after a key needs no separator, as the key has already written it. At top level nothing
// is written. Otherwise a comma follows an earlier item, then a new line indented by two blanks
// per open level: the second item of an array inside an object gets a comma and four blanks.
void TCliJsonWriter::BeforeValue() {
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (FHasItems.empty()) return;
  if (FHasItems.back()) FOut << ',';
  FHasItems.back() = true;
  FOut << '\n' << std::string(2 * FHasItems.size(), ' ');
}

void TCliJsonWriter::Open(char Bracket) {
  BeforeValue();
  FOut << Bracket;
  // Pushed after BeforeValue, so the bracket itself is placed as an item of the enclosing level.
  FHasItems.push_back(false);
}

// Needs an open object or array. The level is popped before indenting, so the bracket lines up
// with the line that opened it; an empty one closes at once, as [] or {}.
void TCliJsonWriter::Close(char Bracket) {
  const bool hadItems = FHasItems.back();
  FHasItems.pop_back();
  if (hadItems) FOut << '\n' << std::string(2 * FHasItems.size(), ' ');
  FOut << Bracket;
}

void TCliJsonWriter::BeginObject() { Open('{'); }
void TCliJsonWriter::EndObject() { Close('}'); }
void TCliJsonWriter::BeginArray() { Open('['); }
void TCliJsonWriter::EndArray() { Close(']'); }

void TCliJsonWriter::Key(std::string_view Name) {
  BeforeValue();
  FOut << Quote(Name) << ": ";
  FAfterKey = true;
}

void TCliJsonWriter::String(std::string_view Value) {
  BeforeValue();
  FOut << Quote(Value);
}

void TCliJsonWriter::Number(int64_t Value) {
  BeforeValue();
  FOut << Value;
}

void TCliJsonWriter::Bool(bool Value) {
  BeforeValue();
  FOut << (Value ? "true" : "false");
}

void TCliJsonWriter::Null() {
  BeforeValue();
  FOut << "null";
}

void TCliJsonWriter::Member(std::string_view Name, std::string_view Value) {
  Key(Name);
  String(Value);
}

// Without this overload a string literal would pick the bool one, since a pointer converts to bool
// by a standard conversion, which is preferred over building a string_view. Value must not be
// null.
void TCliJsonWriter::Member(std::string_view Name, const char* Value) {
  Member(Name, std::string_view(Value));
}

void TCliJsonWriter::Member(std::string_view Name, int64_t Value) {
  Key(Name);
  Number(Value);
}

// An int converts equally well to int64_t and to bool, so without this overload such a call would
// be ambiguous.
void TCliJsonWriter::Member(std::string_view Name, int Value) {
  Member(Name, static_cast<int64_t>(Value));
}

void TCliJsonWriter::Member(std::string_view Name, bool Value) {
  Key(Name);
  Bool(Value);
}

void TCliJsonWriter::Member(std::string_view Name, const std::vector<std::string>& Values) {
  Key(Name);
  BeginArray();
  for (const std::string& v : Values) String(v);
  EndArray();
}

void TCliJsonWriter::Finish() { FOut << '\n'; }

}  // namespace kx::cli
