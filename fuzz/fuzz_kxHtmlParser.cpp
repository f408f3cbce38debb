// Fuzzes the whole-document scan of the HTML parser. The first byte picks the parse method and
// whether closing tags are parsed; the typed lists are walked so that a stale pointer shows.
#include <kxsoap/html/kxHtmlParser.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > 64 * 1024) return 0;
  kx::TkxHtmlParser parser;
  parser.SetParseMethod(static_cast<kx::TkxHtmlParseMethod>(Data[0] % 3));
  parser.SetIncludeClosingTags((Data[0] & 4) != 0);
  size_t seen = 0;
  parser.OnParseTableCellTag = [&](kx::TkxHtmlParser&, kx::TkxHtmlTable& T, kx::TkxHtmlTableRow& R,
                                   kx::TkxHtmlTableCell& C, kx::TkxHtmlTag& Tag) {
    seen += T.Name().size() + R.Name().size() + C.Tags().Count() + Tag.Source().size();
  };
  parser.Parse(std::string(reinterpret_cast<const char*>(Data) + 1, Size - 1));
  for (const kx::TkxHtmlForm* f : parser.Forms()) {
    for (const kx::TkxHtmlTag* c : f->Controls()) seen += c->Name().size();
  }
  for (const kx::TkxHtmlTable* t : parser.Tables()) {
    for (const kx::TkxHtmlTableRow* r : t->Rows()) {
      for (const kx::TkxHtmlTableCell* c : r->Cells())
        seen += static_cast<size_t>(c->Tags().Count());
    }
  }
  for (const kx::TkxHtmlLink* l : parser.Links()) {
    for (const kx::TkxHtmlTag* t : l->Tags()) seen += t->Text().size();
  }
  for (const kx::TkxHtmlTag* t = parser.Tags().Count() ? parser.Tags().Items(0) : nullptr; t;
       t = t->NextTag()) {
    for (int i = 0; i < t->AttributeCount(); ++i) seen += t->AttributeItems(i)->Value().size();
    for (const kx::TkxHtmlTag* o = t->Owner(); o; o = o->Owner()) ++seen;
  }
  // Keeps the walks from being optimised away.
  asm volatile("" : : "r"(seen));
  return 0;
}
