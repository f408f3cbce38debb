// Character sets of byte values and the membership test used by the text helpers.
#pragma once

#include <bitset>
#include <string_view>

namespace kx {

// A set of the 256 byte values.
using TSysCharSet = std::bitset<256>;

// The set holding each byte of Chars.
TSysCharSet MakeCharSet(std::string_view Chars);

// True when the byte C is in the set.
bool CharInSet(char C, const TSysCharSet& CharSet);
// True when the UTF-16 code unit C is a Latin-1 character whose byte is in the set; code units
// from U+0100 up are never members.
bool CharInSet(char16_t C, const TSysCharSet& CharSet);

}  // namespace kx
