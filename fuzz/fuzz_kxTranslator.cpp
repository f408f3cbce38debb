// Fuzzes UTF-8 decoding and encoding back, checked against glibc's iconv, and the character-set
// paths of TkxTranslator.
#include <kxsoap/text/kxTranslator.h>

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The whole input as UTF-16 by iconv, or false when iconv finds it malformed.
bool ReferenceDecode(const std::string& In, std::u16string& Out) {
  static iconv_t h = iconv_open("UTF-16LE", "UTF-8");
  iconv(h, nullptr, nullptr, nullptr, nullptr);
  std::string buffer(In.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(In.data());
  size_t inLeft = In.size();
  char* out = buffer.data();
  size_t outLeft = buffer.size();
  if (iconv(h, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return false;
  Out.clear();
  for (char* p = buffer.data(); p + 1 < out; p += 2) {
    Out += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
  }
  return true;
}

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

const char* const Names[] = {"utf-8",    "ISO-8859-1", "ISO-8859-2",   "Windows-1250",
                             "ibm866",   "ISO-8859-5", "koi8-r",       "koi8-u",
                             "KOI8-WIN", "WIN-KOI8",   "Windows-1251", "x-mac-cyrillic",
                             "Latin1",   "ISO-8859-15"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  std::string bytes(reinterpret_cast<const char*>(Data), Size);

  // Decoding: valid input decodes as the reference does and encodes back to itself; anything
  // decodes to text whose encoding is valid and decodes to the same text again.
  std::u16string decoded = kx::TkxTranslator::DecodeUtf8(bytes);
  std::string encoded = kx::TkxTranslator::EncodeUtf8(decoded);
  std::u16string reference;
  if (ReferenceDecode(bytes, reference)) {
    Check(decoded == reference);
    Check(encoded == bytes);
  } else {
    Check(decoded.find(u'\uFFFD') != std::u16string::npos);
  }
  Check(ReferenceDecode(encoded, reference) && reference == decoded);

  // The same bytes as text of a character set chosen by the first byte, and back.
  if (Size > 0) {
    const char* name = Names[Data[0] % (sizeof Names / sizeof Names[0])];
    std::string text = kx::TkxTranslator::GetString(Data + 1, static_cast<int64_t>(Size - 1), name);
    if (Data[0] % (sizeof Names / sizeof Names[0]) < 13) Check(ReferenceDecode(text, reference));
    kx::TkxByteArray back = kx::TkxTranslator::GetBytes(text, name);
    Check(static_cast<int64_t>(back.size()) == kx::TkxTranslator::GetByteCount(text, name));
  }
  return 0;
}
