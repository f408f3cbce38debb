// Fuzzes the persisted-properties text parser.
#include <kxsoap/platform/rtl/rtlFiler.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  try {
    kx::ParseProperties(std::string(reinterpret_cast<const char*>(Data), Size));
  } catch (const kx::EReadError&) {
  }
  return 0;
}
