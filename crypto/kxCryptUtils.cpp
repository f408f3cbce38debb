// Crypto error texts and raising.
#include <kxsoap/crypto/kxCryptUtils.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

namespace kx {

std::string FormatCryptErrorText(const std::string& RawText, int32_t Code,
                                 const std::string& FunctionName) {
  std::string text = RawText;
  while (!text.empty()) {
    unsigned char last = static_cast<unsigned char>(text.back());
    if (last > 32 && last != '.') break;
    text.pop_back();
  }
  if (Trim(text).empty()) return FunctionName + " error - " + IntToStr(Code);
  return text;
}

void RaiseCryptError(const std::string& Message, int32_t Code) {
  throw EkxCryptError(Message, Code);
}

}  // namespace kx
