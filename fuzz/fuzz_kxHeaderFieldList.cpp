// Fuzzes header parsing and parameter lookup. The first input line names the parameter to look
// up; the rest is the header text.
#include <kxsoap/request/kxHeaderFieldList.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const size_t newline = input.find('\n');
  const std::string name = newline == std::string::npos ? std::string() : input.substr(0, newline);
  kx::TStringList lines;
  lines.SetText(newline == std::string::npos ? input : input.substr(newline + 1));
  kx::TkxHeaderFieldList fields;
  fields.Parse(0, lines);
  for (int i = 0; i < fields.FieldCount() && i < 64; ++i) {
    const std::string value = fields.GetFieldValueAt(i);
    for (const std::string& item :
         {name, std::string(), std::string("name"), std::string("boundary")}) {
      fields.GetItemValue(value, item);
      fields.RemoveItem(value, item);
      fields.ClearItemValue(value, item);
    }
  }
  // Compose the lines again, folded to a width taken from the input, and read them back.
  kx::TStringList composed;
  kx::TkxHeaderFieldList target;
  target.Parse(0, composed);
  target.SetFoldWidth(Size > 0 ? Data[0] % 80 : 0);
  target.AddFields(lines);
  if (target.FieldCount() > 0) target.AddFieldItem(target.GetFieldName(0), name, "v");
  target.AddEndOfHeader();
  target.Parse(0, composed);
  for (int i = 0; i < target.FieldCount() && i < 64; ++i)
    target.GetItemValue(target.GetFieldValueAt(i), name);
  return 0;
}
