// Character sets of byte values and the membership test used by the text helpers.
#include <kxsoap/text/kxCharUtils.h>

namespace kx {

TSysCharSet MakeCharSet(std::string_view Chars) {
  TSysCharSet set;
  for (char c : Chars) set.set(static_cast<unsigned char>(c));
  return set;
}

bool CharInSet(char C, const TSysCharSet& CharSet) {
  return CharSet.test(static_cast<unsigned char>(C));
}

bool CharInSet(char16_t C, const TSysCharSet& CharSet) { return C < 0x100 && CharSet.test(C); }

}  // namespace kx
