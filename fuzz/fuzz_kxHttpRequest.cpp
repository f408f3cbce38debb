// Fuzzes the parsing of received request bodies. The input's first line is the request header
// (its fields separated by '|', e.g. "Content-Type: multipart/form-data; boundary=B|Host: x");
// the rest is the body. What was received is composed again afterwards.
#include <kxsoap/request/kxHttpRequest.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 256 * 1024) return 0;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const size_t newline = input.find('\n');
  std::string header = newline == std::string::npos ? input : input.substr(0, newline);
  for (char& c : header) {
    if (c == '|') c = '\n';
  }
  kx::TStringList lines;
  lines.SetText(header);
  kx::TStringStream body(newline == std::string::npos ? std::string() : input.substr(newline + 1));

  kx::TkxHttpRequest request;
  request.OnSaveData = [](kx::TkxHttpRequest&, kx::TkxHttpRequestItem&,
                          std::unique_ptr<kx::TStream>& AData) {
    AData = std::make_unique<kx::TMemoryStream>();
  };
  try {
    request.ParseRequest(lines, body);
  } catch (const kx::Exception&) {
    // Malformed bodies end in the design's errors; what was read so far is composed below.
  }
  try {
    request.RequestSource();
    if (request.CalculateBodySize() < 0) __builtin_trap();
    kx::TStringList composed;
    request.ComposeRequest(composed);
  } catch (const kx::EFOpenError&) {
    // A received file item names a file that is not here.
  }
  return 0;
}
