// Fuzzes the percent decoders of the URL and form-field encoders, and checks that encoding
// without kept escapes decodes back to the same bytes.
#include <kxsoap/request/kxHttpRequest.h>
#include <kxsoap/text/kxUriUtils.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const kx::TkxByteArray bytes(Data, Data + Size);

  kx::TkxUrlEncoder url;
  kx::TkxFormFieldEncoder form;
  for (kx::TkxPercentEncoder* encoder :
       {static_cast<kx::TkxPercentEncoder*>(&url), static_cast<kx::TkxPercentEncoder*>(&form)}) {
    const kx::TkxByteArray decoded = encoder->DecodeBytes(text);
    if (decoded.size() > text.size()) std::abort();
    (void)encoder->DecodeText(text, "utf-8");
    (void)encoder->EncodeText(text, "utf-8");
    encoder->SetKeepEscapes(false);
    if (encoder->DecodeBytes(encoder->EncodeBytes(bytes)) != bytes) std::abort();
  }
  return 0;
}
