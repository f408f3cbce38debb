// Hex <-> decimal conversions over the big-integer value type.
#include <kxsoap/crypto/kxBigIntegerHelper.h>

#include <kxsoap/crypto/kxBigInt.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/text/kxUtils.h>

namespace kx {

std::string TkxBigIntegerHelper::HexToDecimal(const std::string& Hex) {
  return BigIntToString(BigIntFromBytes(HexToBytes(Hex)), 10);
}

std::string TkxBigIntegerHelper::DecimalToHex(const std::string& Decimal) {
  const std::string hex = LowerCase(BigIntToString(BigIntFromDecimal(Decimal), 16));
  size_t zeros = hex.size() % 2;                  // "0" in front of an odd length,
  if ((hex.size() + zeros) % 4 != 0) zeros += 2;  // then "00" up to a multiple of 4
  return std::string(zeros, '0').append(hex);
}

}  // namespace kx
