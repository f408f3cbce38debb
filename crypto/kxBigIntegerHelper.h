// Hexadecimal and decimal texts of unsigned integers of any size (certificate serial numbers).
#pragma once

#include <string>

namespace kx {

// The two radix conversions the library uses for X.509 serial numbers, which certificates carry
// in hexadecimal and XML signature writes in decimal.
class TkxBigIntegerHelper {
 public:
  // Hex text (an odd length gets a leading "0") to decimal without leading zeros. Raises
  // EConvertError for a pair that is not hexadecimal.
  static std::string HexToDecimal(const std::string& Hex);
  // Decimal text to lower-case hex whose length is a multiple of 4 ("255" gives "00ff").
  // Raises EConvertError for text that is not decimal.
  static std::string DecimalToHex(const std::string& Decimal);
};

}  // namespace kx
