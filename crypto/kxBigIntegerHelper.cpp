// Hex <-> decimal conversions over the big-integer value type.
#include "kxBigIntegerHelper.h"

#include "kxBigInt.h"
#include "kxUtils.h"
#include "rtlSysUtils.h"

namespace kx {

std::string TkxBigIntegerHelper::HexToDecimal(const std::string& Hex) {
  return BigIntToString(BigIntFromBytes(HexToBytes(Hex)), 10);
}

std::string TkxBigIntegerHelper::DecimalToHex(const std::string& Decimal) {
  std::string hex = LowerCase(BigIntToString(BigIntFromDecimal(Decimal), 16));
  if (hex.size() % 2 != 0) hex.insert(0, "0");
  if (hex.size() % 4 != 0) hex.insert(0, "00");
  return hex;
}

}  // namespace kx
