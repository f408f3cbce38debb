// The text form of persisted properties: parsing into values and formatting values.
#include <kxsoap/platform/rtl/rtlFilerText.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kx {

namespace {

[[noreturn]] void Malformed(const std::string& What, int Line) {
  throw EReadError("Invalid stream format: " + What + " on line " + std::to_string(Line));
}

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

TTextParser::TTextParser(const std::string& Text) : FText(Text) {}

void TTextParser::SkipBlanks() {
  while (FPos < FText.size()) {
    char c = FText[FPos];
    if (c == '\n') {
      ++FLine;
      ++FPos;
    } else if (static_cast<unsigned char>(c) <= ' ') {
      ++FPos;
    } else {
      break;
    }
  }
}

bool TTextParser::AtEnd() {
  SkipBlanks();
  return FPos >= FText.size();
}

char TTextParser::Peek() {
  SkipBlanks();
  return FPos < FText.size() ? FText[FPos] : '\0';
}

void TTextParser::Expect(char C) {
  if (Peek() != C) Malformed(std::string("'") + C + "' expected", FLine);
  ++FPos;
}

std::string TTextParser::ReadName() {
  SkipBlanks();
  size_t start = FPos;
  if (FPos >= FText.size() || !IsIdentStart(FText[FPos])) Malformed("name expected", FLine);
  while (FPos < FText.size() && (IsIdentChar(FText[FPos]) || FText[FPos] == '.')) ++FPos;
  return FText.substr(start, FPos - start);
}

bool TTextParser::PeekKeyword(const char* Word) {
  SkipBlanks();
  size_t n = std::char_traits<char>::length(Word);
  if (FText.size() - FPos < n || !SameText(FText.substr(FPos, n), Word)) return false;
  return FPos + n == FText.size() || !IsIdentChar(FText[FPos + n]);
}

std::string TTextParser::ReadStringValue() {
  std::string result;
  SkipBlanks();
  for (;;) {
    // Pieces join when they touch ('a'#13'b') or when a "+" stands between them.
    size_t save = FPos;
    int saveLine = FLine;
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == '+') {
      ++FPos;
      SkipBlanks();
    } else {
      FPos = save;
      FLine = saveLine;
    }
    if (FPos >= FText.size()) break;
    char c = FText[FPos];
    if (c == '\'') {
      ++FPos;
      for (;;) {
        if (FPos >= FText.size() || FText[FPos] == '\n') Malformed("unterminated string", FLine);
        if (FText[FPos] == '\'') {
          if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
            result += '\'';
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        result += FText[FPos++];
      }
    } else if (c == '#') {
      ++FPos;
      size_t start = FPos;
      while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
      if (start == FPos || FPos - start > 7) Malformed("character code expected", FLine);
      uint32_t code = static_cast<uint32_t>(
          std::strtoul(FText.substr(start, FPos - start).c_str(), nullptr, 10));
      if (code > 0x10FFFF) Malformed("character code out of range", FLine);
      // The code is taken as it is: a surrogate code gets its three-byte form.
      char bytes[4];
      result.append(bytes, utf8::EncodeCodePoint(code, bytes));
    } else {
      break;
    }
  }
  return result;
}

TPersistValue TTextParser::ReadValue(int Depth) {
  if (Depth > 64) Malformed("values nested too deeply", FLine);
  TPersistValue v;
  char c = Peek();
  if (c == '\'' || c == '#') {
    v.Type = TValueType::vaString;
    v.Str = ReadStringValue();
  } else if (c == '-' || c == '$' || (c >= '0' && c <= '9')) {
    size_t start = FPos;
    if (FText[FPos] == '-') ++FPos;
    bool isFloat = false;
    if (FPos < FText.size() && FText[FPos] == '$') {
      ++FPos;
      while (FPos < FText.size() && std::isxdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
    } else {
      while (FPos < FText.size()) {
        char d = FText[FPos];
        if (d >= '0' && d <= '9') {
          ++FPos;
        } else if (d == '.' || d == 'e' || d == 'E' ||
                   ((d == '+' || d == '-') && (FText[FPos - 1] == 'e' || FText[FPos - 1] == 'E'))) {
          isFloat = true;
          ++FPos;
        } else {
          break;
        }
      }
    }
    std::string number = FText.substr(start, FPos - start);
    if (isFloat) {
      char* end = nullptr;
      v.Type = TValueType::vaFloat;
      v.Float = std::strtod(number.c_str(), &end);
      if (end != number.c_str() + number.size() || !std::isfinite(v.Float))
        Malformed("invalid number", FLine);
    } else {
      v.Type = TValueType::vaInt;
      if (!TryStrToInt64(number, v.Int)) Malformed("invalid number", FLine);
    }
  } else if (c == '[') {
    ++FPos;
    v.Type = TValueType::vaSet;
    if (Peek() != ']') {
      for (;;) {
        v.Set.push_back(ReadName());
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        break;
      }
    }
    Expect(']');
  } else if (c == '(') {
    ++FPos;
    v.Type = TValueType::vaList;
    while (Peek() != ')') {
      if (AtEnd()) Malformed("')' expected", FLine);
      v.List.push_back(ReadValue(Depth + 1));
    }
    ++FPos;
  } else if (c == '<') {
    ++FPos;
    v.Type = TValueType::vaCollection;
    while (Peek() != '>') {
      if (!PeekKeyword("item")) Malformed("'item' expected", FLine);
      ReadName();
      v.Items.push_back(ReadPropertiesUntilEnd(Depth + 1));
    }
    ++FPos;
  } else if (c == '{') {
    ++FPos;
    v.Type = TValueType::vaBinary;
    std::string hex;
    while (Peek() != '}') {
      if (AtEnd()) Malformed("'}' expected", FLine);
      char h = FText[FPos++];
      if (!std::isxdigit(static_cast<unsigned char>(h)))
        Malformed("hexadecimal digit expected", FLine);
      hex += h;
    }
    ++FPos;
    if (hex.size() % 2) Malformed("odd number of hexadecimal digits", FLine);
    for (size_t i = 0; i < hex.size(); i += 2) {
      v.Str += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    }
  } else if (IsIdentStart(c)) {
    std::string ident = ReadName();
    if (SameText(ident, "True")) {
      v.Type = TValueType::vaTrue;
    } else if (SameText(ident, "False")) {
      v.Type = TValueType::vaFalse;
    } else if (SameText(ident, "nil")) {
      v.Type = TValueType::vaNull;
    } else {
      v.Type = TValueType::vaIdent;
      v.Str = ident;
    }
  } else {
    Malformed("value expected", FLine);
  }
  return v;
}

TPropertyList TTextParser::ReadPropertiesUntilEnd(int Depth) {
  TPropertyList props;
  for (;;) {
    if (AtEnd()) Malformed("'end' expected", FLine);
    if (PeekKeyword("end")) {
      ReadName();
      return props;
    }
    if (PeekKeyword("object")) Malformed("unexpected 'object'", FLine);
    TPropertyEntry entry;
    entry.Name = ReadName();
    Expect('=');
    entry.Value = ReadValue(Depth);
    props.push_back(std::move(entry));
  }
}

TPropertyList TTextParser::ReadProperties() {
  TPropertyList props;
  while (!AtEnd()) {
    TPropertyEntry entry;
    entry.Name = ReadName();
    Expect('=');
    entry.Value = ReadValue(0);
    props.push_back(std::move(entry));
  }
  return props;
}

TObjectNode TTextParser::ReadObject(int Depth) {
  if (Depth > 32) Malformed("objects nested too deeply", FLine);
  if (!PeekKeyword("object")) Malformed("'object' expected", FLine);
  ReadName();
  TObjectNode node;
  node.Name = ReadName();
  if (Peek() == ':') {
    ++FPos;
    node.ClassName = ReadName();
  } else {
    node.ClassName = node.Name;
    node.Name.clear();
  }
  for (;;) {
    if (AtEnd()) Malformed("'end' expected", FLine);
    if (PeekKeyword("end")) {
      ReadName();
      return node;
    }
    if (PeekKeyword("object")) {
      node.Children.push_back(ReadObject(Depth + 1));
      continue;
    }
    TPropertyEntry entry;
    entry.Name = ReadName();
    Expect('=');
    entry.Value = ReadValue(0);
    node.Properties.push_back(std::move(entry));
  }
}

// ---- formatting

std::string QuoteValueString(const std::string& S) {
  if (S.empty()) return "''";
  std::string out;
  bool inQuote = false;
  for (char ch : S) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) {
      if (inQuote) out += '\'';
      inQuote = false;
      out += '#';
      out += std::to_string(c);
    } else {
      if (!inQuote) out += '\'';
      inQuote = true;
      if (ch == '\'') out += '\'';
      out += ch;
    }
  }
  if (inQuote) out += '\'';
  return out;
}

std::string FormatFloatValue(double V) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", V);
  std::string s = buffer;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

void FormatValue(const TPersistValue& V, int Indent, std::string& Out) {
  std::string pad(static_cast<size_t>(Indent), ' ');
  switch (V.Type) {
    case TValueType::vaNull:
      Out += "nil";
      break;
    case TValueType::vaFalse:
      Out += "False";
      break;
    case TValueType::vaTrue:
      Out += "True";
      break;
    case TValueType::vaInt:
      Out += std::to_string(V.Int);
      break;
    case TValueType::vaFloat:
      Out += FormatFloatValue(V.Float);
      break;
    case TValueType::vaString:
      Out += QuoteValueString(V.Str);
      break;
    case TValueType::vaIdent:
      Out += V.Str;
      break;
    case TValueType::vaSet: {
      Out += '[';
      for (size_t i = 0; i < V.Set.size(); ++i) {
        if (i) Out += ", ";
        Out += V.Set[i];
      }
      Out += ']';
      break;
    }
    case TValueType::vaList: {
      Out += '(';
      for (const auto& item : V.List) {
        Out += '\n' + pad + "  ";
        FormatValue(item, Indent + 2, Out);
      }
      Out += ')';
      break;
    }
    case TValueType::vaCollection: {
      Out += '<';
      for (const auto& item : V.Items) {
        Out += '\n' + pad + "  item";
        for (const auto& p : item) {
          Out += '\n' + pad + "    " + p.Name + " = ";
          FormatValue(p.Value, Indent + 4, Out);
        }
        Out += '\n' + pad + "  end";
      }
      Out += '>';
      break;
    }
    case TValueType::vaBinary: {
      static const char* hex = "0123456789ABCDEF";
      Out += '{';
      for (char ch : V.Str) {
        Out += hex[(static_cast<unsigned char>(ch) >> 4) & 0xF];
        Out += hex[static_cast<unsigned char>(ch) & 0xF];
      }
      Out += '}';
      break;
    }
  }
}

}  // namespace kx
