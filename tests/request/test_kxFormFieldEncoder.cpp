// Form-field encoder: the unsafe set, blanks as '+', decoding of escapes and '+', character sets.
#include <kxsoap/request/kxHttpRequest.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

struct TCodingCase {
  const char* Text;
  const char* CharSet;
  const char* Encoded;
};

TEST(TkxFormFieldEncoder, Encodes) {
  const TCodingCase cases[] = {
      {"a b&c", "utf-8", "a+b%26c"},
      {"q=a b", "utf-8", "q%3Da+b"},
      {"1+1", "utf-8", "1%2B1"},
      {"%41", "utf-8", "%2541"},  // existing escapes are not kept
      {"\xC3\xA9", "utf-8", "%C3%A9"},
      {"\xC3\xA9", "ISO-8859-1", "%E9"},
      {"tab\there\r\n", "utf-8", "tab%09here%0D%0A"},
      {"\x7F", "utf-8", "%7F"},
      {"-_.*09AZaz", "utf-8", "-_.*09AZaz"},
      {"", "utf-8", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TkxFormFieldEncoder::FormFieldEncode(c.Text, c.CharSet), c.Encoded)
        << c.Text << " in " << c.CharSet;
  }
}

TEST(TkxFormFieldEncoder, EscapesEveryCharacterOfItsUnsafeSet) {
  const std::string unsafe = "!\"#$%&'()+,/:;<=>?@[\\]^`{|}~";
  TkxFormFieldEncoder encoder;
  EXPECT_FALSE(encoder.KeepEscapes());
  for (int b = 32; b < 127; ++b) {
    const char c = static_cast<char>(b);
    const bool listed = unsafe.find(c) != std::string::npos;
    EXPECT_EQ(encoder.IsUnsafe(static_cast<uint8_t>(b)), listed) << c;
  }
  for (int b : {0, 1, 31, 127, 128, 255})
    EXPECT_TRUE(encoder.IsUnsafe(static_cast<uint8_t>(b))) << b;
  EXPECT_EQ(encoder.EncodeChar(' '), '+');
  EXPECT_EQ(encoder.DecodeChar('+'), ' ');
  EXPECT_EQ(encoder.EncodeChar('+'), '+');
  EXPECT_EQ(encoder.DecodeChar(' '), ' ');
}

TEST(TkxFormFieldEncoder, Decodes) {
  const TCodingCase cases[] = {
      {"x=y z", "utf-8", "x%3Dy+z"},   {"a+b", "utf-8", "a%2Bb"},
      {"A%2", "utf-8", "%41%2"},  // an incomplete escape stays
      {"%zz", "utf-8", "%zz"},         {"100%", "utf-8", "100%"},
      {"\xC3\xA9", "utf-8", "%c3%a9"}, {"\xC3\xA9", "ISO-8859-1", "%E9"},
      {"  ", "utf-8", "++"},           {"", "utf-8", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TkxFormFieldEncoder::FormFieldDecode(c.Encoded, c.CharSet), c.Text)
        << c.Encoded << " in " << c.CharSet;
  }
}

TEST(TkxFormFieldEncoder, RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 128; ++b) all += static_cast<char>(b);
  all += "\xC3\xA9\xE2\x82\xAC";  // é and € as UTF-8
  const std::string encoded = TkxFormFieldEncoder::FormFieldEncode(all, "utf-8");
  EXPECT_EQ(encoded.find(' '), std::string::npos);
  EXPECT_EQ(TkxFormFieldEncoder::FormFieldDecode(encoded, "utf-8"), all);
}

}  // namespace
}  // namespace kx
