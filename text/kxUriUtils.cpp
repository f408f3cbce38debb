// URI helpers: the percent encoder for URL parts.
#include <kxsoap/text/kxUriUtils.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

namespace kx {

TkxUrlEncoder::TkxUrlEncoder() {
  SetUnsafeChars(" <>\"#%{}|\\^~[]`");
  SetKeepEscapes(true);
}

std::string TkxUrlEncoder::EncodeText(const std::string& Text, const std::string& CharSet) {
  std::string result = TkxPercentEncoder::EncodeText(Text, CharSet);
  if (!Text.empty() && result.empty()) result = ReplaceAll(Trim(Text), " ", "%20");
  return result;
}

std::string TkxUrlEncoder::UrlEncode(const std::string& Text, const std::string& CharSet) {
  TkxUrlEncoder encoder;
  return encoder.EncodeText(Text, CharSet);
}

}  // namespace kx
