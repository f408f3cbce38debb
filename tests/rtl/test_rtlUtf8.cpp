// The UTF-8 codec: decoding against the well-formed byte sequences of the Unicode standard,
// encoding, UTF-16 code units, the whole-buffer check and the cut-off tail of a chunk.
#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace kx {
namespace {

using namespace std::string_literals;

static_assert(utf8::Decode("\xE2\x82\xAC", "\xE2\x82\xAC" + 3).CodePoint == 0x20AC);

// The well-formed UTF-8 byte sequences, as Table 3-7 of The Unicode Standard lists them: the
// byte ranges of each row, position by position.
struct TRange {
  unsigned char Low, High;
};
struct TRow {
  int Length;
  TRange Bytes[4];
};
constexpr TRow kWellFormed[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

// What Decode must give for the start of Bytes by the table: the length of the matching row, or
// for malformed input the longest start that matches the beginning of a row (at least 1).
struct TExpected {
  bool Valid;
  int Length;
};
TExpected ByTable(std::string_view Bytes) {
  int longest = 1;
  for (const TRow& row : kWellFormed) {
    int matched = 0;
    while (matched < row.Length && matched < static_cast<int>(Bytes.size())) {
      const auto b = static_cast<unsigned char>(Bytes[static_cast<size_t>(matched)]);
      if (b < row.Bytes[matched].Low || b > row.Bytes[matched].High) break;
      ++matched;
    }
    if (matched == row.Length) return {true, row.Length};
    longest = std::max(longest, matched);
  }
  return {false, longest};
}

void ExpectDecodesByTable(const std::string& Bytes) {
  const utf8::TSequence s = utf8::Decode(Bytes.data(), Bytes.data() + Bytes.size());
  const TExpected e = ByTable(Bytes);
  ASSERT_EQ(s.Valid, e.Valid) << testing::PrintToString(Bytes);
  ASSERT_EQ(s.Length, e.Length) << testing::PrintToString(Bytes);
  if (!s.Valid) {
    ASSERT_EQ(s.CodePoint, utf8::ReplacementChar);
    return;
  }
  // A well-formed sequence is the encoding of what it decodes to.
  char bytes[4];
  ASSERT_EQ(std::string(bytes, utf8::Encode(s.CodePoint, bytes)), Bytes.substr(0, s.Length));
}

TEST(Utf8, DecodeAgreesWithTheTableOnEveryShortInput) {
  // Every input of one to three bytes: all one- to three-byte sequences and every four-byte
  // sequence cut off after its first three.
  std::string b(3, '\0');
  for (int x = 0; x < 256; ++x) {
    ExpectDecodesByTable(std::string(1, static_cast<char>(x)));
    for (int y = 0; y < 256; ++y) {
      ExpectDecodesByTable({static_cast<char>(x), static_cast<char>(y)});
      for (int z = 0; z < 256; ++z) {
        b[0] = static_cast<char>(x), b[1] = static_cast<char>(y), b[2] = static_cast<char>(z);
        ExpectDecodesByTable(b);
      }
      if (HasFatalFailure()) return;
    }
  }
  // Four bytes behind the leads that announce four, around the edges of the third byte.
  for (int x = 0xF0; x <= 0xF7; ++x)
    for (int y = 0; y < 256; ++y)
      for (int z : {0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0})
        for (int w = 0; w < 256; ++w)
          ExpectDecodesByTable({static_cast<char>(x), static_cast<char>(y), static_cast<char>(z),
                                static_cast<char>(w)});
  EXPECT_FALSE(HasFatalFailure());
}

TEST(Utf8, DecodeNamedCases) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    char32_t CodePoint;
    int Length;
    bool Valid;
  };
  const TCase cases[] = {
      {"NUL", "\0"s, 0, 1, true},
      {"U+FFFD itself", "\xEF\xBF\xBD", 0xFFFD, 3, true},
      {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"highest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"overlong two-byte lead", "\xC0\xAF", 0xFFFD, 1, false},
      {"overlong three-byte", "\xE0\x80\xAF", 0xFFFD, 1, false},
      {"encoded surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"lead F5", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"lead FF", "\xFF", 0xFFFD, 1, false},
      {"continuation without a lead", "\x80", 0xFFFD, 1, false},
      {"cut off after two of three", "\xE2\x82", 0xFFFD, 2, false},
      {"cut off after three of four", "\xF0\x9F\x98", 0xFFFD, 3, false},
      {"broken by ASCII",
       "\xE2\x82"
       "A",
       0xFFFD, 2, false},
  };
  for (const TCase& c : cases) {
    const utf8::TSequence s = utf8::Decode(c.Bytes.data(), c.Bytes.data() + c.Bytes.size());
    EXPECT_EQ(s.CodePoint, c.CodePoint) << c.Name;
    EXPECT_EQ(s.Length, c.Length) << c.Name;
    EXPECT_EQ(s.Valid, c.Valid) << c.Name;
  }
  // The end bounds the sequence, not the bytes behind it.
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(utf8::Decode(euro.data(), euro.data() + 2).Length, 2);
  EXPECT_FALSE(utf8::Decode(euro.data(), euro.data() + 2).Valid);
}

TEST(Utf8, EncodeEveryCodePointAndTheValuesNoUtf8Carries) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char bytes[4];
    const std::size_t n = utf8::Encode(c, bytes);
    const utf8::TSequence s = utf8::Decode(bytes, bytes + n);
    ASSERT_TRUE(s.Valid && s.CodePoint == c && s.Length == n) << static_cast<uint32_t>(c);
    ASSERT_EQ(n, c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
  }
  struct TCase {
    char32_t CodePoint;
    const char* Encoded;      // Encode
    const char* AsCodePoint;  // EncodeCodePoint
  };
  const TCase cases[] = {
      {0xD800, "\xEF\xBF\xBD", "\xED\xA0\x80"},
      {0xDFFF, "\xEF\xBF\xBD", "\xED\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const TCase& c : cases) {
    char bytes[4];
    EXPECT_EQ(std::string(bytes, utf8::Encode(c.CodePoint, bytes)), c.Encoded);
    EXPECT_EQ(std::string(bytes, utf8::EncodeCodePoint(c.CodePoint, bytes)), c.AsCodePoint);
  }
  std::string appended = "a";
  utf8::Append(appended, 0x1F600);
  EXPECT_EQ(appended, "a\xF0\x9F\x98\x80");
}

TEST(Utf8, Utf16CodeUnits) {
  struct TCase {
    const char* Name;
    std::u16string Text;
    std::string Utf8;
  };
  const TCase cases[] = {
      {"BMP", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"highest pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
      {"high before a non-low",
       u"\xD83D"
       "b",
       "\xEF\xBF\xBD"
       "b"},
      {"lone low", u"\xDE00", "\xEF\xBF\xBD"},
      {"two highs then a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(utf8::FromUtf16(c.Text), c.Utf8) << c.Name;
    // Back to UTF-16: the lone surrogates are U+FFFD now.
    std::u16string back;
    for (const char *p = c.Utf8.data(), *end = p + c.Utf8.size(); p < end;) {
      const utf8::TSequence s = utf8::Decode(p, end);
      utf8::AppendUtf16(back, s.CodePoint);
      p += s.Length;
    }
    EXPECT_EQ(utf8::FromUtf16(back), c.Utf8) << c.Name;
  }
}

TEST(Utf8, IsValidAtEveryOffsetOfTheWordLoop) {
  // The check reads ASCII eight bytes at a time: a bad byte or a cut-off sequence is found
  // wherever it sits relative to those words.
  for (const std::string& bad : {"\xFF"s, "\xC0\xAF"s, "\xED\xA0\x80"s, "\xE2\x82"s, "\x80"s}) {
    for (size_t before = 0; before <= 17; ++before) {
      const std::string ascii(before, 'a');
      EXPECT_FALSE(utf8::IsValid(ascii + bad)) << before;
      EXPECT_FALSE(utf8::IsValid(ascii + bad + std::string(9, 'b'))) << before;
      EXPECT_TRUE(utf8::IsValid(ascii + "\xF0\x9F\x98\x80" + std::string(9, 'b'))) << before;
    }
  }
  EXPECT_TRUE(utf8::IsValid(""));
  EXPECT_TRUE(utf8::IsValid("a\0b"s));
}

TEST(Utf8, FirstInvalidNamesTheFirstBadSequence) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    size_t Offset;
  };
  const size_t none = std::string_view::npos;
  const TCase cases[] = {
      {"empty", "", none},
      {"ASCII", "<a>text</a>", none},
      {"NUL bytes are well-formed", "a\0b\0"s, none},
      {"byte order mark", "\xEF\xBB\xBF<a/>", none},
      {"every length", "\x24\xC2\xA2\xE2\x82\xAC\xF0\x9F\x98\x80", none},
      {"FF FE at the start", "\xFF\xFE<\0a\0", 0},
      {"FF FE after text",
       "ab\xFF\xFE"
       "cd",
       2},
      {"continuation without a lead", "abc\x80", 3},
      {"overlong", "\xC3\xA9\xC0\xAF", 2},
      {"encoded surrogate", "x\xED\xA0\x80", 1},
      {"above U+10FFFF", "xy\xF4\x90\x80\x80", 2},
      {"broken by ASCII: the lead counts",
       "\xE2\x82"
       "A",
       0},
      {"cut off at the end", "\xE2\x82\xAC\xF0\x9F\x98", 3},
      {"the first of two",
       "a\x80"
       "b\xFF",
       1},
  };
  for (const TCase& c : cases) EXPECT_EQ(utf8::FirstInvalid(c.Bytes), c.Offset) << c.Name;
  // The offset is right wherever the bad byte sits relative to the eight-byte words of ASCII.
  for (size_t before = 0; before <= 17; ++before) {
    const std::string ascii(before, 'a');
    EXPECT_EQ(utf8::FirstInvalid(ascii + "\xFF" + std::string(9, 'b')), before);
    EXPECT_EQ(utf8::FirstInvalid(ascii + "\xC3\xA9" + std::string(9, 'b') + "\x80"), before + 11);
  }
}

TEST(Utf8, IncompleteTail) {
  struct TCase {
    std::string Bytes;
    size_t Tail;
  };
  const TCase cases[] = {
      {"", 0},
      {"a", 0},
      {"a\xC3", 1},
      {"\xC3\xA9", 0},
      {"\xE2", 1},
      {"\xE2\x82", 2},
      {"\xE2\x82\xAC", 0},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\x80\x80\x80", 0},          // no lead among the last three
      {"\xF0\x80\x80\x80\x80", 0},  // the lead is too far back
      {"\xC0", 1},                  // structure only: C0 announces two bytes
      {"\xF7\xBF\xBF", 3},          // and F7 four
      {"a\xF8", 0},                 // F8..FF lead nothing
      {"\xFB\xBF", 0},
      {"\xFF\xBF\xBF", 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(utf8::IncompleteTail(c.Bytes), c.Tail) << testing::PrintToString(c.Bytes);
}

}  // namespace
}  // namespace kx
