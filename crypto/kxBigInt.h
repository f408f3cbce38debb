// Unsigned integers of any size with the few operations that serial-number conversions need:
// addition, multiplication, integer division, modulus, bit shifts, comparison and radix texts.
#pragma once

#include <kxsoap/text/kxUtils.h>

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace kx {

// An unsigned integer of any size, held as base-65536 digits (least significant first) and kept
// normalised: at least one digit and no leading zero digits. Subtraction is deliberately absent
// (values are never negative). Division by zero raises EZeroDivide.
class TkxBigInt {
 public:
  TkxBigInt();  // zero
  explicit TkxBigInt(uint64_t Value);

  bool IsZero() const { return FDigits.size() == 1 && FDigits[0] == 0; }
  // Number of base-65536 digits (1 for zero) and the digit at Index (0 = least significant).
  int DigitCount() const { return static_cast<int>(FDigits.size()); }
  uint32_t Digit(int Index) const;

  TkxBigInt& operator+=(const TkxBigInt& Other);
  TkxBigInt& operator*=(const TkxBigInt& Other);
  // Integer quotient and remainder; raise EZeroDivide "Division by zero" for a zero divisor.
  TkxBigInt& operator/=(const TkxBigInt& Other);
  TkxBigInt& operator%=(const TkxBigInt& Other);
  TkxBigInt& operator<<=(uint32_t Bits);
  TkxBigInt& operator>>=(uint32_t Bits);

  friend TkxBigInt operator+(TkxBigInt A, const TkxBigInt& B) { return A += B; }
  friend TkxBigInt operator*(TkxBigInt A, const TkxBigInt& B) { return A *= B; }
  friend TkxBigInt operator/(TkxBigInt A, const TkxBigInt& B) { return A /= B; }
  friend TkxBigInt operator%(TkxBigInt A, const TkxBigInt& B) { return A %= B; }
  friend TkxBigInt operator<<(TkxBigInt A, uint32_t Bits) { return A <<= Bits; }
  friend TkxBigInt operator>>(TkxBigInt A, uint32_t Bits) { return A >>= Bits; }
  // A big-integer shift count is the value of its lowest digit (0 to 65535 bits).
  friend TkxBigInt operator<<(TkxBigInt A, const TkxBigInt& Bits) { return A <<= Bits.Digit(0); }
  friend TkxBigInt operator>>(TkxBigInt A, const TkxBigInt& Bits) { return A >>= Bits.Digit(0); }

  // Negative, zero or positive: more digits is greater, else the first differing digit from the
  // most significant down decides.
  static int Compare(const TkxBigInt& A, const TkxBigInt& B);
  friend bool operator==(const TkxBigInt& A, const TkxBigInt& B) { return A.FDigits == B.FDigits; }
  friend std::strong_ordering operator<=>(const TkxBigInt& A, const TkxBigInt& B) {
    return Compare(A, B) <=> 0;
  }

  // Small-number steps used by the conversions: this = this * Factor + Addend, and division by a
  // divisor of one digit (1 to 65535) returning the remainder.
  void MulAddSmall(uint32_t Factor, uint32_t Addend);
  uint32_t DivModSmall(uint32_t Divisor);

 private:
  void Normalize();
  static void DivMod(const TkxBigInt& Dividend, const TkxBigInt& Divisor, TkxBigInt* Quotient,
                     TkxBigInt* Remainder);

  std::vector<uint32_t> FDigits;  // each cell holds 16 bits between operations
};

// Decimal text to a value, four digits at a time. Raises EConvertError "'%s' is not a valid
// integer value" for a group of four characters that are not all decimal digits.
TkxBigInt BigIntFromDecimal(const std::string& Text);
// Big-endian unsigned bytes to a value; no bytes give zero.
TkxBigInt BigIntFromBytes(const TkxByteArray& Bytes);
// A non-negative 64-bit integer; a negative one raises EConvertError.
TkxBigInt BigIntFromInt64(int64_t Value);
// The value in Radix 2 to 36 with the digits 0-9A-Z, most significant first; another radix
// raises EConvertError.
std::string BigIntToString(const TkxBigInt& Value, int Radix);

}  // namespace kx
