// Big integers and the hex/decimal helper: conversion and arithmetic tables, and random operands
// checked against OpenSSL's BIGNUM.
#include <kxsoap/crypto/kxBigInt.h>
#include <kxsoap/crypto/kxBigIntegerHelper.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace kx {
namespace {

struct TConversionCase {
  const char* Name;
  const char* Decimal;
  const char* Hex;  // DecimalToHex of Decimal
};

constexpr TConversionCase kConversions[] = {
    {"zero", "0", "0000"},
    {"one", "1", "0001"},
    {"byte", "255", "00ff"},
    {"digit boundary", "65535", "ffff"},
    {"second digit", "65536", "00010000"},
    {"two to the 64", "18446744073709551616", "00010000000000000000"},
    {"two to the 80", "1208925819614629174706176", "000100000000000000000000"},
    {"forty digits", "1234567890123456789012345678901234567890",
     "0003a0c92075c0dbf3b8acbc5f96ce3f0ad2"},
};

TEST(BigIntConversion, DecimalToHexAndBack) {
  for (const auto& c : kConversions) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TkxBigIntegerHelper::DecimalToHex(c.Decimal), c.Hex);
    EXPECT_EQ(TkxBigIntegerHelper::HexToDecimal(c.Hex), c.Decimal);
  }
}

TEST(BigIntConversion, HexInputForms) {
  EXPECT_EQ(TkxBigIntegerHelper::HexToDecimal("00FF"), "255");
  EXPECT_EQ(TkxBigIntegerHelper::HexToDecimal("fff"), "4095");  // odd length gets a leading 0
  EXPECT_EQ(TkxBigIntegerHelper::HexToDecimal("0100000000000000000000"),
            "1208925819614629174706176");
  EXPECT_EQ(TkxBigIntegerHelper::HexToDecimal(""), "0");
  EXPECT_EQ(TkxBigIntegerHelper::DecimalToHex("000000255"), "00ff");  // leading zeros go
}

TEST(BigIntConversion, InvalidTextRaisesConvertError) {
  for (const char* bad : {"12a4", "-1", "+5", "1 2", "$FFF", "12.5"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(BigIntFromDecimal(bad), EConvertError);
  }
  try {
    BigIntFromDecimal("12345x78");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'5x78' is not a valid integer value");
  }
  EXPECT_THROW(TkxBigIntegerHelper::HexToDecimal("0G"), EConvertError);
  EXPECT_THROW(BigIntFromInt64(-1), EConvertError);
  EXPECT_THROW(BigIntToString(TkxBigInt(5), 1), EConvertError);
  EXPECT_THROW(BigIntToString(TkxBigInt(5), 37), EConvertError);
}

TEST(BigIntConversion, RadixTexts) {
  struct {
    uint64_t Value;
    int Radix;
    const char* Text;
  } const cases[] = {
      {0, 2, "0"},
      {1, 36, "1"},
      {5, 2, "101"},
      {35, 36, "Z"},
      {36, 36, "10"},
      {0xDEADBEEF, 16, "DEADBEEF"},
      {UINT64_MAX, 10, "18446744073709551615"},
      {UINT64_MAX, 16, "FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(BigIntToString(TkxBigInt(c.Value), c.Radix), c.Text);
  }
  EXPECT_EQ(BigIntToString(BigIntFromBytes({0x01, 0x00, 0x00}), 10), "65536");
  EXPECT_EQ(BigIntToString(BigIntFromBytes({}), 10), "0");
  EXPECT_EQ(BigIntToString(BigIntFromInt64(INT64_MAX), 10), "9223372036854775807");
}

TEST(BigIntArithmetic, OperatorTable) {
  auto D = [](const char* s) { return BigIntFromDecimal(s); };
  auto S = [](const TkxBigInt& v) { return BigIntToString(v, 10); };
  EXPECT_EQ(S(D("65535") + D("1")), "65536");
  EXPECT_EQ(S(D("18446744073709551615") + D("18446744073709551615")), "36893488147419103230");
  EXPECT_EQ(S(D("0") + D("0")), "0");
  EXPECT_EQ(S(D("65536") * D("65536")), "4294967296");
  EXPECT_EQ(S(D("123456789") * D("0")), "0");
  EXPECT_EQ(S(D("340282366920938463463374607431768211455") *
              D("340282366920938463463374607431768211455")),
            "115792089237316195423570985008687907852589419931798687112530834793049593217025");
  EXPECT_EQ(S(D("1000000") / D("7")), "142857");
  EXPECT_EQ(S(D("1000000") % D("7")), "1");
  EXPECT_EQ(S(D("5") / D("18446744073709551616")), "0");  // dividend smaller than divisor
  EXPECT_EQ(S(D("5") % D("18446744073709551616")), "5");
  EXPECT_EQ(S(D("36893488147419103230") / D("18446744073709551615")), "2");
  EXPECT_EQ(S(D("36893488147419103231") % D("18446744073709551615")), "1");
  // Long-division edges in base 65536 (Hacker's Delight, divmnu): the first needs the add-back
  // step, the second a multiply-subtract result that must not be read as signed.
  EXPECT_EQ(S(D("9223231299366420480") / D("140737488355329")), "65534");
  EXPECT_EQ(S(D("9223231299366420480") % D("140737488355329")), "140737488289794");
  EXPECT_EQ(S(D("9223231303661256704") / D("140737488355328")), "65535");
  EXPECT_EQ(S(D("9223231303661256704") % D("140737488355328")), "4294836224");
  EXPECT_EQ(S(D("1") << 80u), "1208925819614629174706176");
  EXPECT_EQ(S(D("1208925819614629174706176") >> 79u), "2");
  EXPECT_EQ(S(D("12345") >> 200u), "0");
  // A big-integer shift count is its lowest digit.
  EXPECT_EQ(S(D("3") << D("17")), "393216");
  EXPECT_EQ(S(D("393216") >> D("65553")), "3");  // 65553 = 65536 + 17: lowest digit 17
}

TEST(BigIntArithmetic, DivisionByZeroRaises) {
  for (const char* dividend : {"0", "7", "18446744073709551616"}) {
    EXPECT_THROW(BigIntFromDecimal(dividend) / TkxBigInt(), EZeroDivide);
    EXPECT_THROW(BigIntFromDecimal(dividend) % TkxBigInt(), EZeroDivide);
  }
}

TEST(BigIntArithmetic, CompareByDigits) {
  // Two-digit values that differ only in their lower digit.
  TkxBigInt a = BigIntFromBytes({0x01, 0x00, 0x05});
  TkxBigInt b = BigIntFromBytes({0x01, 0x00, 0x06});
  EXPECT_LT(TkxBigInt::Compare(a, b), 0);
  EXPECT_GT(TkxBigInt::Compare(b, a), 0);
  EXPECT_EQ(TkxBigInt::Compare(a, a), 0);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(TkxBigInt(65536) > TkxBigInt(65535));
  EXPECT_EQ(BigIntFromDecimal("00000065536"), TkxBigInt(65536));
}

// Random operands of up to 40 digits, checked against OpenSSL's BIGNUM. Multi-digit divisors
// exercise the quotient estimate and its add-back step.
struct BnDeleter {
  void operator()(BIGNUM* B) const { BN_free(B); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

BnPtr ToBn(const TkxByteArray& Bytes) {
  return BnPtr(BN_bin2bn(Bytes.data(), static_cast<int>(Bytes.size()), nullptr));
}

std::string BnDecimal(const BIGNUM* B) {
  char* text = BN_bn2dec(B);
  std::string result(text);
  OPENSSL_free(text);
  return result;
}

TEST(BigIntArithmetic, AgreesWithOpenSslOnRandomOperands) {
  std::mt19937 rng(20240601);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  auto randomBytes = [&](size_t maxLen) {
    TkxByteArray bytes(1 + rng() % maxLen);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Divisors with a top digit 0x8000 or 0x0001 hit the edges of the normalisation.
    if (rng() % 4 == 0) bytes[0] = (rng() % 2) ? 0x80 : 0x00;
    return bytes;
  };
  for (int i = 0; i < 2000; ++i) {
    TkxByteArray x = randomBytes(80), y = randomBytes(40);
    TkxBigInt a = BigIntFromBytes(x), b = BigIntFromBytes(y);
    BnPtr ba = ToBn(x), bb = ToBn(y), r(BN_new()), m(BN_new());
    ASSERT_EQ(BigIntToString(a, 10), BnDecimal(ba.get()));
    BN_add(r.get(), ba.get(), bb.get());
    ASSERT_EQ(BigIntToString(a + b, 10), BnDecimal(r.get()));
    BN_mul(r.get(), ba.get(), bb.get(), ctx.get());
    ASSERT_EQ(BigIntToString(a * b, 10), BnDecimal(r.get()));
    if (BN_is_zero(bb.get())) continue;
    BN_div(r.get(), m.get(), ba.get(), bb.get(), ctx.get());
    ASSERT_EQ(BigIntToString(a / b, 10), BnDecimal(r.get()))
        << BnDecimal(ba.get()) << " / " << BnDecimal(bb.get());
    ASSERT_EQ(BigIntToString(a % b, 10), BnDecimal(m.get()));
    ASSERT_EQ(BigIntFromDecimal(BnDecimal(ba.get())), a);
  }
}

}  // namespace
}  // namespace kx
