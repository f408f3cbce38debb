// Fuzzes the key and certificate file reader: telling a file's kind never raises, and reading
// PEM blocks either succeeds or raises the crypto error for damaged PEM.
#include <kxsoap/crypto/kxCryptFiles.h>
#include <kxsoap/crypto/kxCryptUtils.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string_view data(reinterpret_cast<const char*>(Data), Size);
  (void)kx::DetectCryptFileKind(data);
  (void)kx::DescribeCryptFile(data);
  try {
    for (const kx::TkxPemBlock& block : kx::ReadPemBlocks(data)) (void)block.Der.size();
  } catch (const kx::EkxCryptError&) {
  }
  return 0;
}
