// Parsing and formatting of the persisted-properties text (used by rtlFiler.cpp).
#pragma once

#include <kxsoap/platform/rtl/rtlFiler.h>

#include <string>
#include <vector>

namespace kx {

// An "object Name: Class ... end" block.
struct TObjectNode {
  std::string Name;
  std::string ClassName;
  TPropertyList Properties;
  std::vector<TObjectNode> Children;
};

// A recursive-descent parser of the text format; raises EReadError on malformed text.
class TTextParser {
 public:
  explicit TTextParser(const std::string& Text);
  TObjectNode ReadObject(int Depth = 0);
  // "Name = value" lines up to the end of the text.
  TPropertyList ReadProperties();
  bool AtEnd();

 private:
  void SkipBlanks();
  char Peek();
  void Expect(char C);
  std::string ReadName();
  bool PeekKeyword(const char* Word);
  std::string ReadStringValue();
  TPersistValue ReadValue(int Depth);
  TPropertyList ReadPropertiesUntilEnd(int Depth);
  const std::string& FText;
  size_t FPos = 0;
  int FLine = 1;
};

std::string QuoteValueString(const std::string& S);
std::string FormatFloatValue(double V);
// Appends V in the text format; nested lines are indented by Indent + 2.
void FormatValue(const TPersistValue& V, int Indent, std::string& Out);

}  // namespace kx
