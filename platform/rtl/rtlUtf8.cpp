// UTF-8 coding: the whole-buffer check, where a buffer first goes wrong, and the cut-off tail of
// a chunk.
#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <cstring>

namespace kx::utf8 {

// Runs of ASCII are checked eight bytes at a time.
std::size_t FirstInvalid(std::string_view Bytes) noexcept {
  const char* const begin = Bytes.data();
  const char* p = begin;
  const char* const end = p + Bytes.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const TSequence s = Decode(p, end);
    if (!s.Valid) return static_cast<std::size_t>(p - begin);
    p += s.Length;
  }
  return std::string_view::npos;
}

bool IsValid(std::string_view Bytes) noexcept {
  return FirstInvalid(Bytes) == std::string_view::npos;
}

std::size_t IncompleteTail(std::string_view Bytes) noexcept {
  const std::size_t size = Bytes.size();
  // A sequence is at most four bytes long, so its lead byte is among the last three.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(Bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF8   ? 1
                               : byte >= 0xF0 ? 4
                               : byte >= 0xE0 ? 3
                               : byte >= 0xC0 ? 2
                                              : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace kx::utf8
