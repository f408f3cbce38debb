// URI helpers: the percent encoder for URL parts.
#pragma once

#include <kxsoap/text/kxPercentEncoder.h>

#include <string>

namespace kx {

// Percent encoder for URL parts: escapes blanks, control bytes, bytes from 127 up and the
// characters < > " # % { } | \ ^ ~ [ ] `, and keeps escapes that are already present.
class TkxUrlEncoder : public TkxPercentEncoder {
 public:
  TkxUrlEncoder();

  // As the base; when a non-empty text gives an empty result (no bytes in the character set),
  // the trimmed text with every blank written as "%20".
  std::string EncodeText(const std::string& Text, const std::string& CharSet) override;

  // Encodes a text in CharSet with a temporary encoder.
  static std::string UrlEncode(const std::string& Text, const std::string& CharSet);
};

}  // namespace kx
