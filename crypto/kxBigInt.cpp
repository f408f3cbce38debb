// Unsigned big integers in base 65536: schoolbook arithmetic, long division and radix texts.
#include <kxsoap/crypto/kxBigInt.h>

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <algorithm>

namespace kx {

namespace {

constexpr uint32_t kBase = 65536;
constexpr uint32_t kDigitMask = 0xFFFF;
constexpr const char* kDigitChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

[[noreturn]] void RaiseZeroDivide() { Raise(rtl_err::DivByZero); }

}  // namespace

TkxBigInt::TkxBigInt() : FDigits(1, 0) {}

TkxBigInt::TkxBigInt(uint64_t Value) {
  do {
    FDigits.push_back(static_cast<uint32_t>(Value & kDigitMask));
    Value >>= 16;
  } while (Value != 0);
}

uint32_t TkxBigInt::Digit(int Index) const {
  if (Index < 0 || Index >= DigitCount()) return 0;
  return FDigits[static_cast<size_t>(Index)];
}

void TkxBigInt::Normalize() {
  while (FDigits.size() > 1 && FDigits.back() == 0) FDigits.pop_back();
  if (FDigits.empty()) FDigits.push_back(0);
}

TkxBigInt& TkxBigInt::operator+=(const TkxBigInt& Other) {
  if (FDigits.size() < Other.FDigits.size()) FDigits.resize(Other.FDigits.size(), 0);
  uint32_t carry = 0;
  for (size_t i = 0; i < FDigits.size(); ++i) {
    uint32_t sum = FDigits[i] + (i < Other.FDigits.size() ? Other.FDigits[i] : 0) + carry;
    FDigits[i] = sum & kDigitMask;
    carry = sum >> 16;
    if (carry == 0 && i >= Other.FDigits.size()) break;
  }
  if (carry != 0) FDigits.push_back(carry);
  return *this;
}

TkxBigInt& TkxBigInt::operator*=(const TkxBigInt& Other) {
  // Schoolbook product into a zeroed array of the summed length.
  std::vector<uint32_t> product(FDigits.size() + Other.FDigits.size(), 0);
  for (size_t i = 0; i < FDigits.size(); ++i) {
    uint64_t carry = 0;
    const uint64_t a = FDigits[i];
    if (a == 0) continue;
    for (size_t j = 0; j < Other.FDigits.size(); ++j) {
      uint64_t t = a * Other.FDigits[j] + product[i + j] + carry;
      product[i + j] = static_cast<uint32_t>(t & kDigitMask);
      carry = t >> 16;
    }
    size_t k = i + Other.FDigits.size();
    while (carry != 0) {
      uint64_t t = product[k] + carry;
      product[k] = static_cast<uint32_t>(t & kDigitMask);
      carry = t >> 16;
      ++k;
    }
  }
  FDigits = std::move(product);
  Normalize();
  return *this;
}

void TkxBigInt::MulAddSmall(uint32_t Factor, uint32_t Addend) {
  uint64_t carry = Addend;
  for (auto& d : FDigits) {
    uint64_t t = static_cast<uint64_t>(d) * Factor + carry;
    d = static_cast<uint32_t>(t & kDigitMask);
    carry = t >> 16;
  }
  while (carry != 0) {
    FDigits.push_back(static_cast<uint32_t>(carry & kDigitMask));
    carry >>= 16;
  }
  Normalize();
}

uint32_t TkxBigInt::DivModSmall(uint32_t Divisor) {
  if (Divisor == 0) RaiseZeroDivide();
  uint64_t remainder = 0;
  for (size_t i = FDigits.size(); i-- > 0;) {
    uint64_t cur = (remainder << 16) | FDigits[i];
    FDigits[i] = static_cast<uint32_t>(cur / Divisor);
    remainder = cur % Divisor;
  }
  Normalize();
  return static_cast<uint32_t>(remainder);
}

void TkxBigInt::DivMod(const TkxBigInt& Dividend, const TkxBigInt& Divisor, TkxBigInt* Quotient,
                       TkxBigInt* Remainder) {
  if (Divisor.IsZero()) RaiseZeroDivide();
  if (Compare(Dividend, Divisor) < 0) {
    if (Quotient) *Quotient = TkxBigInt();
    if (Remainder) *Remainder = Dividend;
    return;
  }
  const size_t n = Divisor.FDigits.size();
  if (n == 1) {
    TkxBigInt q = Dividend;
    uint32_t r = q.DivModSmall(Divisor.FDigits[0]);
    if (Quotient) *Quotient = std::move(q);
    if (Remainder) *Remainder = TkxBigInt(r);
    return;
  }
  // Normalise so that the divisor's top digit has its highest bit set.
  uint32_t shift = 0;
  for (uint32_t top = Divisor.FDigits.back(); (top & 0x8000) == 0; top <<= 1) ++shift;
  std::vector<uint32_t> v = (Divisor << shift).FDigits;
  std::vector<uint32_t> u = (Dividend << shift).FDigits;
  if (u.size() == Dividend.FDigits.size()) u.push_back(0);
  const size_t m = u.size() - n - 1;
  std::vector<uint32_t> q(m + 1, 0);
  const uint64_t vTop = v[n - 1];
  const uint64_t vNext = v[n - 2];
  for (size_t j = m + 1; j-- > 0;) {
    // Estimate the quotient digit from the top two remainder digits and the top divisor digit,
    // then correct it with the second divisor digit.
    uint64_t top2 = (static_cast<uint64_t>(u[j + n]) << 16) | u[j + n - 1];
    uint64_t qhat = top2 / vTop;
    uint64_t rhat = top2 % vTop;
    while (qhat >= kBase || qhat * vNext > ((rhat << 16) | u[j + n - 2])) {
      --qhat;
      rhat += vTop;
      if (rhat >= kBase) break;
    }
    // Multiply and subtract.
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
      uint64_t p = qhat * v[i] + carry;
      carry = p >> 16;
      int64_t t = static_cast<int64_t>(u[i + j]) - static_cast<int64_t>(p & kDigitMask) + borrow;
      u[i + j] = static_cast<uint32_t>(t & kDigitMask);
      borrow = t >> 16;  // arithmetic shift: 0 or -1
    }
    int64_t t = static_cast<int64_t>(u[j + n]) - static_cast<int64_t>(carry) + borrow;
    u[j + n] = static_cast<uint32_t>(t & kDigitMask);
    if (t < 0) {
      // The estimate was one too large: add the divisor back once.
      --qhat;
      uint32_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        uint32_t s = u[i + j] + v[i] + c;
        u[i + j] = s & kDigitMask;
        c = s >> 16;
      }
      u[j + n] = (u[j + n] + c) & kDigitMask;
    }
    q[j] = static_cast<uint32_t>(qhat);
  }
  if (Quotient) {
    Quotient->FDigits = std::move(q);
    Quotient->Normalize();
  }
  if (Remainder) {
    u.resize(n);
    Remainder->FDigits = std::move(u);
    Remainder->Normalize();
    *Remainder >>= shift;
  }
}

TkxBigInt& TkxBigInt::operator/=(const TkxBigInt& Other) {
  TkxBigInt q;
  DivMod(*this, Other, &q, nullptr);
  *this = std::move(q);
  return *this;
}

TkxBigInt& TkxBigInt::operator%=(const TkxBigInt& Other) {
  TkxBigInt r;
  DivMod(*this, Other, nullptr, &r);
  *this = std::move(r);
  return *this;
}

TkxBigInt& TkxBigInt::operator<<=(uint32_t Bits) {
  if (IsZero() || Bits == 0) return *this;
  const size_t whole = Bits / 16;
  const uint32_t part = Bits % 16;
  std::vector<uint32_t> result(FDigits.size() + whole + 1, 0);
  for (size_t i = 0; i < FDigits.size(); ++i) {
    uint32_t shifted = FDigits[i] << part;
    result[i + whole] |= shifted & kDigitMask;
    result[i + whole + 1] |= shifted >> 16;
  }
  FDigits = std::move(result);
  Normalize();
  return *this;
}

TkxBigInt& TkxBigInt::operator>>=(uint32_t Bits) {
  const size_t whole = Bits / 16;
  const uint32_t part = Bits % 16;
  if (whole >= FDigits.size()) {
    FDigits.assign(1, 0);
    return *this;
  }
  std::vector<uint32_t> result(FDigits.size() - whole, 0);
  for (size_t i = 0; i < result.size(); ++i) {
    uint32_t low = FDigits[i + whole] >> part;
    uint32_t high = i + whole + 1 < FDigits.size() ? (FDigits[i + whole + 1] << (16 - part)) : 0;
    result[i] = (low | high) & kDigitMask;
  }
  FDigits = std::move(result);
  Normalize();
  return *this;
}

int TkxBigInt::Compare(const TkxBigInt& A, const TkxBigInt& B) {
  if (A.FDigits.size() != B.FDigits.size()) return A.FDigits.size() < B.FDigits.size() ? -1 : 1;
  for (size_t i = A.FDigits.size(); i-- > 0;) {
    if (A.FDigits[i] != B.FDigits[i]) return A.FDigits[i] < B.FDigits[i] ? -1 : 1;
  }
  return 0;
}

TkxBigInt BigIntFromDecimal(const std::string& Text) {
  // Left-padded with zeros to whole groups of four digits (always at least one more group).
  std::string padded = std::string(4 - Text.size() % 4, '0') + Text;
  TkxBigInt value;
  for (size_t i = 0; i < padded.size(); i += 4) {
    std::string group = padded.substr(i, 4);
    uint32_t n = 0;
    for (char c : group) {
      if (c < '0' || c > '9') Raise(rtl_err::InvalidInteger, group);
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    value.MulAddSmall(10000, n);
  }
  return value;
}

TkxBigInt BigIntFromBytes(const TkxByteArray& Bytes) {
  TkxBigInt value;
  for (uint8_t b : Bytes) value.MulAddSmall(256, b);
  return value;
}

TkxBigInt BigIntFromInt64(int64_t Value) {
  if (Value < 0) {
    Raise(crypt_err::NegativeBigInt, IntToStr(Value));
  }
  return TkxBigInt(static_cast<uint64_t>(Value));
}

std::string BigIntToString(const TkxBigInt& Value, int Radix) {
  if (Radix < 2 || Radix > 36) Raise(crypt_err::InvalidRadix, Radix);
  if (Value.IsZero()) return "0";
  TkxBigInt rest = Value;
  std::string text;
  while (!rest.IsZero())
    text.push_back(kDigitChars[rest.DivModSmall(static_cast<uint32_t>(Radix))]);
  std::reverse(text.begin(), text.end());
  return text;
}

}  // namespace kx
