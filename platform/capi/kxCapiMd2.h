// MD2 message digest (RFC 1319), which OpenSSL 3 no longer offers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::capi {

// Incremental MD2: Update any number of times, then Final for the 16-byte digest.
class Md2 {
 public:
  static constexpr size_t DigestSize = 16;
  Md2() { Reset(); }
  void Reset();
  void Update(const uint8_t* data, size_t len);
  void Final(uint8_t digest[DigestSize]);

 private:
  void Transform(const uint8_t block[16]);
  uint8_t FState[48];
  uint8_t FChecksum[16];
  uint8_t FBuffer[16];
  size_t FCount;
};

}  // namespace kx::capi
