// Character-set translation: the single-byte tables, UTF-8 coding (including malformed input),
// code pages, stream mapping and the translate subcommand. glibc's iconv serves as the
// independent reference.
#include <kxsoap/text/kxTranslator.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>

#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>
#include <iconv.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>

using namespace kx;

namespace {

// The whole of In converted by iconv, or nothing when iconv refuses any of it.
std::optional<std::string> Iconv(const char* From, const char* To, const std::string& In) {
  iconv_t h = iconv_open(To, From);
  if (h == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(In.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(In.data());
  size_t inLeft = In.size();
  char* o = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(h, &in, &inLeft, &o, &outLeft);
  iconv_close(h);
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s += static_cast<char>(v);
  return s;
}

std::string Str(const TkxByteArray& A) { return std::string(A.begin(), A.end()); }

std::u16string FromLe(const std::string& Le) {
  std::u16string r;
  for (size_t i = 0; i + 1 < Le.size(); i += 2) {
    r +=
        static_cast<char16_t>(static_cast<uint8_t>(Le[i]) | (static_cast<uint8_t>(Le[i + 1]) << 8));
  }
  return r;
}

std::string ToLe(const std::u16string& S) {
  std::string r;
  for (char16_t c : S) {
    r += static_cast<char>(c & 0xFF);
    r += static_cast<char>(c >> 8);
  }
  return r;
}

const TkxCharSetEntry& Entry(const char* Name) {
  const TkxCharSetEntry* e = TkxTranslator::FindCharSet(Name);
  EXPECT_NE(e, nullptr) << Name;
  return *e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The table

TEST(CharSetTable, TwelveEntriesInOrderFoundIgnoringCase) {
  const char* names[] = {"ISO-8859-1", "ISO-8859-2",   "Windows-1250",   "ibm866",
                         "ISO-8859-5", "koi8-r",       "koi8-u",         "KOI8-WIN",
                         "WIN-KOI8",   "Windows-1251", "x-mac-cyrillic", "Latin1"};
  ASSERT_EQ(TkxTranslator::CharSetCount(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(TkxTranslator::CharSetTable(i).Name, names[i]);
  EXPECT_EQ(TkxTranslator::FindCharSet("KOI8-R"), &TkxTranslator::CharSetTable(5));
  EXPECT_EQ(TkxTranslator::FindCharSet("koi8-R"), &TkxTranslator::CharSetTable(5));
  EXPECT_EQ(TkxTranslator::FindCharSet("latin1"), &TkxTranslator::CharSetTable(11));
  EXPECT_EQ(TkxTranslator::FindCharSet("ISO-8859-15"), nullptr);
  EXPECT_EQ(TkxTranslator::FindCharSet(""), nullptr);
  EXPECT_EQ(TkxTranslator::FindCharSet("utf-8"), nullptr);
  EXPECT_THROW(TkxTranslator::CharSetTable(12), EListError);
}

TEST(CharSetTable, IdentityEntriesLeaveEveryByte) {
  for (const char* name : {"ISO-8859-1", "Windows-1250", "Windows-1251", "Latin1"}) {
    const TkxCharSetEntry& e = Entry(name);
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(e.ToNative[b], b) << name;
      EXPECT_EQ(e.FromNative[b], b) << name;
    }
  }
}

// Each listed row checked against glibc's own tables for both code pages: the byte of the
// character set and the native byte must name the same character.
struct TPeerRange {
  const char* Name;
  const char* IconvName;
  int First, Last;
};

TEST(CharSetTable, LetterRowsMatchTheIndependentTables) {
  const TPeerRange rows[] = {
      {"koi8-r", "KOI8-R", 0xC0, 0xFF},
      {"koi8-r", "KOI8-R", 0xA3, 0xA3},
      {"koi8-r", "KOI8-R", 0xB3, 0xB3},
      {"koi8-u", "KOI8-U", 0xC0, 0xFF},
      {"koi8-u", "KOI8-U", 0xA3, 0xA4},
      {"koi8-u", "KOI8-U", 0xA6, 0xA7},
      {"koi8-u", "KOI8-U", 0xAD, 0xAD},
      {"koi8-u", "KOI8-U", 0xB3, 0xB4},
      {"koi8-u", "KOI8-U", 0xB6, 0xB7},
      {"koi8-u", "KOI8-U", 0xBD, 0xBD},
      {"ibm866", "CP866", 0x80, 0xAF},
      {"ibm866", "CP866", 0xE0, 0xF0},
      {"ISO-8859-5", "ISO-8859-5", 0xB0, 0xEF},
      {"x-mac-cyrillic", "MAC-CYRILLIC", 0x80, 0x9F},
      {"x-mac-cyrillic", "MAC-CYRILLIC", 0xDD, 0xDF},
  };
  for (const auto& r : rows) {
    const TkxCharSetEntry& e = Entry(r.Name);
    for (int b = r.First; b <= r.Last; ++b) {
      auto peer = Iconv(r.IconvName, "UTF-8", std::string(1, static_cast<char>(b)));
      auto ours = Iconv("CP1251", "UTF-8", std::string(1, static_cast<char>(e.ToNative[b])));
      ASSERT_TRUE(peer && ours);
      EXPECT_EQ(*ours, *peer) << r.Name << " byte " << b;
      EXPECT_EQ(e.FromNative[e.ToNative[b]], b) << r.Name << " byte " << b;
    }
  }
  // ISO-8859-2 lists only the letters that Windows-1250 keeps elsewhere.
  const TkxCharSetEntry& latin2 = Entry("ISO-8859-2");
  for (int b : {0xA6, 0xA9, 0xAC, 0xAE, 0xB6, 0xB7, 0xB9, 0xBC, 0xBE}) {
    auto peer = Iconv("ISO-8859-2", "UTF-8", std::string(1, static_cast<char>(b)));
    auto ours = Iconv("CP1250", "UTF-8", std::string(1, static_cast<char>(latin2.ToNative[b])));
    ASSERT_TRUE(peer && ours);
    EXPECT_EQ(*ours, *peer) << "ISO-8859-2 byte " << b;
    EXPECT_NE(latin2.ToNative[b], b);
  }
}

// Rows of the maps. The older maps wrote ibm866's ё (F1) as Ј, sent ibm866's box drawing and the
// Mac, ISO-8859-5 and KOI8 rows outside the letters to unrelated Windows-1251 characters, and
// scrambled the letters of KOI8-WIN and WIN-KOI8; these rows now hold the same character on both
// sides, or '?' where the other side lacks it.
struct TMapRow {
  const char* Name;
  int Byte, ToNative, FromNative;
};

TEST(CharSetTable, PublishedRowsAndTheirExceptions) {
  const TMapRow rows[] = {
      {"koi8-r", 0xB8, '?', 0xA3},       // no character of Windows-1251; its ё comes from A3
      {"koi8-r", 0x41, 0x41, 0x41},      // ASCII maps to itself
      {"ibm866", 0xF1, 0xB8, 0xE1},      // ё; F1 of Windows-1251 is с, 866's E1
      {"ibm866", 0xB3, '?', '?'},        // a box-drawing line; Windows-1251 B3 is і, not in 866
      {"ibm866", 0xC0, '?', 0x80},       // a box corner; Windows-1251 C0 is А, 866's 80
      {"ISO-8859-2", 0xA1, 0xA5, 0xB7},  // Ą; Windows-1250 A1 is the caron, ISO-8859-2 B7
      {"ISO-8859-2", 0x8A, '?', 0xA9},   // a C1 control; Windows-1250 8A is Š
      {"ISO-8859-2", 0x81, 0x81, 0x81},  // a control both sides keep at 81
      {"KOI8-WIN", 0xC1, 0xE0, 0xE2},    // а; Windows-1251 C1 is Б, KOI8 E2
      {"KOI8-WIN", 0x9A, 0xA0, '?'},     // no-break space; Windows-1251 9A is љ, not in KOI8-R
      {"WIN-KOI8", 0xE0, 0xC1, 0xDE},    // а; KOI8 E0 is Ю, Windows-1251 DE
      {"WIN-KOI8", 0x95, '?', '?'},      // the bullet, not in KOI8-R; KOI8-R 95 is ∙, not in 1251
      {"x-mac-cyrillic", 0xDF, 0xFF, 0x9F},  // я; Windows-1251 DF is Я, Mac 9F
      {"x-mac-cyrillic", 0xA2, '?', 0xD9},   // ¢, which Windows-1251 lacks; its A2 is ў
  };
  for (const auto& r : rows) {
    const TkxCharSetEntry& e = Entry(r.Name);
    EXPECT_EQ(e.ToNative[r.Byte], r.ToNative) << r.Name << " " << r.Byte;
    EXPECT_EQ(e.FromNative[r.Byte], r.FromNative) << r.Name << " " << r.Byte;
  }
}

// The maps used to be mutual inverses apart from two documented rows; now every byte that reaches
// a real character on the native side comes back, and only '?' is shared.
TEST(CharSetTable, ListedSourcesComeBackExceptTheDocumentedOnes) {
  for (int i = 0; i < TkxTranslator::CharSetCount(); ++i) {
    const TkxCharSetEntry& e = TkxTranslator::CharSetTable(i);
    for (int b = 0; b < 256; ++b) {
      if (e.ToNative[b] == b || e.ToNative[b] == '?') continue;
      EXPECT_EQ(e.FromNative[e.ToNative[b]], b) << e.Name << " byte " << b;
    }
  }
}

// Every entry against glibc's iconv, all 256 bytes: the set itself (decoding each byte, encoding
// each character back) and both maps. Bytes iconv leaves undefined follow the code-page rules:
// the Latin-1 control of the same value, and back.
namespace {

struct TIconvRow {
  const char* Name;
  const char* Set;
  const char* Native;  // the other side of the maps
};

constexpr TIconvRow kIconvRows[] = {
    {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1"},
    {"ISO-8859-2", "ISO-8859-2", "CP1250"},
    {"Windows-1250", "CP1250", "CP1250"},
    {"ibm866", "IBM866", "CP1251"},
    {"ISO-8859-5", "ISO-8859-5", "CP1251"},
    {"koi8-r", "KOI8-R", "CP1251"},
    {"koi8-u", "KOI8-U", "CP1251"},
    {"KOI8-WIN", "KOI8-R", "CP1251"},
    {"WIN-KOI8", "CP1251", "KOI8-R"},
    {"Windows-1251", "CP1251", "CP1251"},
    {"x-mac-cyrillic", "CP10007", "CP1251"},
    {"Latin1", "ISO-8859-1", "ISO-8859-1"},
};

// The character of byte B in Set: iconv's, or for a byte it leaves undefined the Latin-1 control
// of the same value (no single-byte set here leaves a byte outside 80-9F undefined).
char16_t PeerChar(const char* Set, int B) {
  auto wide = Iconv(Set, "UTF-16LE", std::string(1, static_cast<char>(B)));
  return wide && wide->size() == 2 ? FromLe(*wide)[0] : static_cast<char16_t>(B);
}

// The byte of C in Set: iconv's, or the byte a Latin-1 control stood for when Set leaves that byte
// undefined, or '?'.
int PeerByte(const char* Set, char16_t C) {
  auto bytes = Iconv("UTF-16LE", Set, ToLe(std::u16string(1, C)));
  if (bytes && bytes->size() == 1) return static_cast<uint8_t>((*bytes)[0]);
  if (C >= 0x80 && C <= 0x9F && PeerChar(Set, C) == C) return C;
  return '?';
}

}  // namespace

TEST(CharSetTable, EveryTableAgreesWithIconv) {
  ASSERT_EQ(static_cast<int>(std::size(kIconvRows)), TkxTranslator::CharSetCount());
  for (const auto& r : kIconvRows) {
    const TkxCharSetEntry& e = Entry(r.Name);
    int mismatches = 0;
    for (int b = 0; b < 256; ++b) {
      const char16_t c = PeerChar(r.Set, b);
      if (b > 0) {
        const TkxByteArray one{static_cast<uint8_t>(b)};
        const std::string text = TkxTranslator::GetString(one, r.Name);
        mismatches += text != TkxTranslator::EncodeUtf8(std::u16string(1, c));
        mismatches +=
            TkxTranslator::GetBytes(text, r.Name) != TkxByteArray{uint8_t(PeerByte(r.Set, c))};
      }
      mismatches += e.ToNative[b] != PeerByte(r.Native, c);
      mismatches += e.FromNative[b] != PeerByte(r.Set, PeerChar(r.Native, b));
      EXPECT_EQ(mismatches, 0) << r.Name << " byte " << b;
      if (mismatches > 0) break;
    }
  }
  // What the older tables got wrong, spelled out: ISO-8859-2 A1 is Ą, not the caron; ibm866 F1
  // is ё, not Ј, and B0 the light shade, not the degree sign.
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0xA1}, "ISO-8859-2"), "\xC4\x84");
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0xF1, 0xB0}, "ibm866"), "\xD1\x91\xE2\x96\x91");
  EXPECT_EQ(Str(TkxTranslator::GetBytes("\xC4\x84\xC4\xBD\xC5\xA4", "iso-8859-2")), "\xA1\xA5\xAB");
}

// ---------------------------------------------------------------------------------------------
// UTF-8

struct TDecodeCase {
  const char* Label;
  std::string Bytes;
  std::u16string Expected;
};

TEST(Utf8, DecodeTable) {
  const TDecodeCase cases[] = {
      {"ascii", "Az", u"Az"},
      {"two-byte", Bytes({0xC3, 0xA9}), u"\u00E9"},
      {"three-byte", Bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},
      {"highest BMP", Bytes({0xEF, 0xBF, 0xBF}), u"\uFFFF"},
      {"four-byte to a surrogate pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {"last code point", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF"},
      {"broken by a letter keeps it", Bytes({0xC3, 0x41}), u"\uFFFDA"},
      {"broken by a space", Bytes({0xC3, 0x20}), u"\uFFFD "},
      {"three-byte broken late", Bytes({0xE2, 0x82, 0x41}), u"\uFFFDA"},
      {"four-byte broken late", Bytes({0xF0, 0x9F, 0x98, 0x41}), u"\uFFFDA"},
      {"broken by another lead", Bytes({0xC3, 0xC3, 0xA9}), u"\uFFFD\u00E9"},
      {"cut off two-byte", Bytes({0x41, 0xC3}), u"A\uFFFD"},
      {"cut off three-byte", Bytes({0xE2, 0x82}), u"\uFFFD"},
      {"cut off four-byte", Bytes({0xF0, 0x9F, 0x98}), u"\uFFFD"},
      {"stray continuation", Bytes({0x80, 0x41}), u"\uFFFDA"},
      {"two continuations are not a NUL", Bytes({0x80, 0x80}), u"\uFFFD\uFFFD"},
      {"overlong slash", Bytes({0xC0, 0xAF}), u"\uFFFD\uFFFD"},
      {"overlong NUL", Bytes({0xC0, 0x80}), u"\uFFFD\uFFFD"},
      {"overlong three-byte", Bytes({0xE0, 0x80, 0xAF}), u"\uFFFD\uFFFD\uFFFD"},
      {"overlong four-byte", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 and FF leads", Bytes({0xF5, 0xFF, 0x41}), u"\uFFFD\uFFFDA"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TkxTranslator::DecodeUtf8(c.Bytes), c.Expected) << c.Label;
  }
}

struct TEncodeCase {
  const char* Label;
  std::u16string Text;
  std::string Expected;
};

TEST(Utf8, EncodeTable) {
  const TEncodeCase cases[] = {
      {"ascii", u"A", "A"},
      {"U+0080", u"\u0080", Bytes({0xC2, 0x80})},
      {"U+07FF", u"\u07FF", Bytes({0xDF, 0xBF})},
      {"U+0800", u"\u0800", Bytes({0xE0, 0xA0, 0x80})},
      {"surrogate pair as one sequence", u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"last code point", u"\U0010FFFF", Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {"lone high surrogate", std::u16string(1, 0xD800) + u"A", Bytes({0xEF, 0xBF, 0xBD, 0x41})},
      {"high surrogate at the end", u"A" + std::u16string(1, 0xDBFF),
       Bytes({0x41, 0xEF, 0xBF, 0xBD})},
      {"lone low surrogate", std::u16string(1, 0xDC00), Bytes({0xEF, 0xBF, 0xBD})},
      {"pair in the wrong order", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       Bytes({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
      {"NUL is kept", std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TkxTranslator::EncodeUtf8(c.Text), c.Expected) << c.Label;
    EXPECT_EQ(Str(TkxTranslator::GetUtf8Bytes(c.Text)), c.Expected) << c.Label;
  }
}

TEST(Utf8, RandomTextAgreesWithIconvAndRoundTrips) {
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<uint32_t> plane(0, 3), bmp(1, 0xFFFF), astral(0x10000, 0x10FFFF);
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      uint32_t cp = plane(rng) == 0 ? astral(rng) : bmp(rng);
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
      if (cp >= 0x10000) {
        text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        text += static_cast<char16_t>(cp);
      }
    }
    std::string utf8 = TkxTranslator::EncodeUtf8(text);
    auto peer = Iconv("UTF-16LE", "UTF-8", ToLe(text));
    ASSERT_TRUE(peer);
    EXPECT_EQ(utf8, *peer);
    EXPECT_EQ(TkxTranslator::DecodeUtf8(utf8), text);
  }
}

TEST(Utf8, RandomBytesDecodeToValidTextThatIsStable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 24, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 3 == 0 ? 0x80 + rng() % 0x80 : rng() % 256);
    std::u16string decoded = TkxTranslator::DecodeUtf8(bytes);
    std::string again = TkxTranslator::EncodeUtf8(decoded);
    auto peer = Iconv("UTF-8", "UTF-16LE", bytes);
    if (peer) {
      EXPECT_EQ(decoded, FromLe(*peer));  // valid input decodes as the reference does
      EXPECT_EQ(again, bytes);
    }
    EXPECT_TRUE(Iconv("UTF-8", "UTF-16LE", again).has_value());  // always valid UTF-8 out
    EXPECT_EQ(TkxTranslator::DecodeUtf8(again), decoded);
  }
}

// GetBytes, GetByteCount and GetString for "utf-8" pass well-formed text through as it is and
// repair anything else exactly as decoding and encoding again does; the inputs mix long ASCII
// runs (checked in words) with every kind of malformed sequence at every offset.
TEST(Utf8, CharSetPathEqualsTheDecodeEncodeRoundTrip) {
  std::mt19937 rng(11);
  const std::string pieces[] = {"a",
                                "abcdefghijkl",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xC0\xAF",
                                "\xE0\x80\xAF",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\xF5",
                                "\x80",
                                "\xE2\x82",
                                "\xF0\x9F\x98",
                                "\xFF"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (unsigned n = rng() % 12; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    if (rng() % 10 == 0) text.insert(rng() % (text.size() + 1), 1, '\0');
    const std::string expected =
        TkxTranslator::EncodeUtf8(TkxTranslator::DecodeUtf8(text.substr(0, text.find('\0'))));
    const TkxByteArray bytes = TkxTranslator::GetBytes(text, "utf-8");
    ASSERT_EQ(std::string(bytes.begin(), bytes.end()), expected) << round;
    EXPECT_EQ(TkxTranslator::GetByteCount(text, "UTF-8"), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(TkxTranslator::GetString(text.data(), static_cast<int64_t>(text.size()), "utf-8"),
              expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Code pages

struct TCodePageCase {
  int CodePage;
  std::string Bytes;
  std::u16string Wide;
};

TEST(CodePage, BothDirections) {
  const TCodePageCase cases[] = {
      {1252, Bytes({0xE9, 0x80}), u"\u00E9\u20AC"},
      {1250, Bytes({0x8A, 0xB9}), u"\u0160\u0105"},
      {1251, Bytes({0xCF, 0xF0, 0xA8}), u"\u041F\u0440\u0401"},
      {28591, Bytes({0xE9, 0x80}), u"\u00E9\u0080"},
      {20866, Bytes({0xF0, 0xD2}), u"\u041F\u0440"},
      {CP_UTF8, Bytes({0xC3, 0xA9}), u"\u00E9"},
      {CP_ACP, Bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},
      // Bytes the code page leaves undefined are Latin-1 controls both ways.
      {1252, Bytes({0x81, 0x41}), u"\u0081A"},
      {1251, Bytes({0x98}), u"\u0098"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TkxTranslator::AnsiToWide(c.Bytes, c.CodePage), c.Wide) << c.CodePage;
    EXPECT_EQ(TkxTranslator::WideToAnsi(c.Wide, c.CodePage), c.Bytes) << c.CodePage;
  }
}

TEST(CodePage, MissingCharactersStopsAndUnknownPages) {
  // Characters the page lacks become '?', once per character (a surrogate pair is one).
  EXPECT_EQ(TkxTranslator::WideToAnsi(u"a\u20AC\U0001F600b", 28591), "a??b");
  EXPECT_EQ(TkxTranslator::WideToAnsi(u"\u0416", 1252), "?");
  EXPECT_EQ(TkxTranslator::WideToAnsi(std::u16string(1, 0xD800) + u"x", 1252), "?x");
  // A Latin-1 control the page defines otherwise is missing too (0x80 is the euro in 1252).
  EXPECT_EQ(TkxTranslator::WideToAnsi(u"\u0080", 1252), "?");
  // Combining marks the page lacks are dropped rather than shown as '?'.
  EXPECT_EQ(TkxTranslator::WideToAnsi(u"e\u0301", 1252), "e");
  // Both directions stop at the first zero character.
  EXPECT_EQ(TkxTranslator::AnsiToWide(std::string("ab\0cd", 5), 1252), u"ab");
  EXPECT_EQ(TkxTranslator::WideToAnsi(std::u16string(u"ab\0cd", 5), CP_UTF8), "ab");
  EXPECT_EQ(TkxTranslator::AnsiToWide(std::string("ab\0cd", 5), CP_ACP), u"ab");
  // A cut-off multi-byte sequence of a double-byte page gives U+FFFD.
  EXPECT_EQ(TkxTranslator::AnsiToWide(Bytes({0x41, 0x82}), 932), u"A\uFFFD");
  EXPECT_THROW(TkxTranslator::AnsiToWide("a", 12345), EConvertError);
  EXPECT_THROW(TkxTranslator::WideToAnsi(u"a", 12345), EConvertError);
}

// ---------------------------------------------------------------------------------------------
// Text and bytes

TEST(Translator, EdgeCasesOfGetBytesAndGetString) {
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0x61, 0x00, 0x62}, 0, 3, "utf-8"), "a");
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0x61, 0x00, 0x62}, 0, 3, "nothing"), "a");
  EXPECT_TRUE(TkxTranslator::GetBytes("", "utf-8").empty());
  EXPECT_TRUE(TkxTranslator::GetBytes("", "koi8-r").empty());
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0x61}, 0, 0, "utf-8"), "");
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0x61}, 0, -4, "utf-8"), "");
  EXPECT_EQ(TkxTranslator::GetString(nullptr, 5, "utf-8"), "");
  // Index and count are cut to the array.
  TkxByteArray abc{0x61, 0x62, 0x63};
  EXPECT_EQ(TkxTranslator::GetString(abc, 1, 100, ""), "bc");
  EXPECT_EQ(TkxTranslator::GetString(abc, 3, 1, ""), "");
  EXPECT_EQ(TkxTranslator::GetString(abc, -2, 2, ""), "ab");
  EXPECT_EQ(TkxTranslator::GetString(abc, "Latin1"), "abc");
  EXPECT_EQ(Str(TkxTranslator::GetBytes("x\xC3")), "x\xC3");  // unchanged, even when malformed
}

TEST(Translator, CharSetNamesSelectThePath) {
  const std::string eacute = "\xC3\xA9";
  struct {
    const char* CharSet;
    std::string Bytes;  // of the native text "é"
  } rows[] = {
      {"utf-8", eacute},       {"UTF-8", eacute},  {"Utf-8", eacute},  // UTF-8 path
      {"ISO-8859-1", "\xE9"},  {"latin1", "\xE9"}, {"Windows-1250", "\xE9"},
      {"ISO-8859-15", eacute}, {"", eacute},       {"utf8", eacute},  // no conversion
      {"koi8-r", "?"},                                                // Cyrillic set lacks é
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Str(TkxTranslator::GetBytes(eacute, r.CharSet)), r.Bytes) << r.CharSet;
    EXPECT_EQ(TkxTranslator::GetByteCount(eacute, r.CharSet), static_cast<int64_t>(r.Bytes.size()));
  }
  // The UTF-8 path mends malformed bytes; other names pass them through.
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0xC3, 0x41}, "UTF-8"),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0xC3, 0x41}, "ISO-8859-15"),
            "\xC3"
            "A");
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0xC3, 0x20}, "utf-8"), "\xEF\xBF\xBD ");
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0xF0, 0xD2}, "koi8-R"), "\xD0\x9F\xD1\x80");
}

TEST(Translator, CyrillicSetsAgreeWithIconvOnRussianText) {
  const std::string text =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
      "\xD0\x81\xD0\xB6 \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0";  // Привет, мир! Ёж ёлка
  struct {
    const char* CharSet;
    const char* Peer;
  } rows[] = {{"koi8-r", "KOI8-R"},
              {"koi8-u", "KOI8-U"},
              {"Windows-1251", "CP1251"},
              {"x-mac-cyrillic", "MAC-CYRILLIC"},
              // These two used to lose Ё and ё and were checked on text without them.
              {"ibm866", "CP866"},
              {"ISO-8859-5", "ISO-8859-5"}};
  for (const auto& r : rows) {
    auto expected = Iconv("UTF-8", r.Peer, text);
    ASSERT_TRUE(expected);
    TkxByteArray bytes = TkxTranslator::GetBytes(text, r.CharSet);
    EXPECT_EQ(Str(bytes), *expected) << r.CharSet;
    EXPECT_EQ(TkxTranslator::GetString(bytes, r.CharSet), text) << r.CharSet;
  }
}

// A byte comes back from native text whenever no other byte of its set shares its native byte;
// that passes every byte through the native code page and UTF-8 and back.
TEST(Translator, BytesRoundTripThroughNativeText) {
  int identities = 0;
  for (int i = 0; i < TkxTranslator::CharSetCount(); ++i) {
    const TkxCharSetEntry& e = TkxTranslator::CharSetTable(i);
    std::multiset<int> targets(std::begin(e.ToNative), std::end(e.ToNative));
    if (std::set<int>(targets.begin(), targets.end()).size() == 256) ++identities;
    int checked = 0;
    for (int b = 1; b < 256; ++b) {
      if (targets.count(e.ToNative[b]) != 1 || e.FromNative[e.ToNative[b]] != b) continue;
      ++checked;
      TkxByteArray one{static_cast<uint8_t>(b)};
      std::string native = TkxTranslator::GetString(one, e.Name);
      EXPECT_TRUE(Iconv("UTF-8", "UTF-16LE", native).has_value()) << e.Name << " " << b;
      EXPECT_EQ(TkxTranslator::GetBytes(native, e.Name), one) << e.Name << " byte " << b;
    }
    EXPECT_GE(checked, 150) << e.Name;  // the box drawing of KOI8 and 866 all goes to '?'
  }
  // Only the four identity sets are permutations: every other map sends two bytes to one.
  EXPECT_EQ(identities, 4);
  // Latin-1 bytes are the code points of the same value.
  EXPECT_EQ(TkxTranslator::GetString(TkxByteArray{0xE9, 0x85}, "ISO-8859-1"), "\xC3\xA9\xC2\x85");
}

TEST(Translator, StreamsMapFromTheStartAndKeepPositions) {
  TStringStream source(
      std::string("\xC1\xC2"
                  "A",
                  3));
  TStringStream target(std::string("zzzz"));
  source.SetPosition(2);
  target.SetPosition(1);
  // KOI8-WIN recodes KOI8-R to Windows-1251: а б are E0 E1 there (the older table gave Ю А).
  TkxTranslator::TranslateFrom("KOI8-WIN", source, target);
  EXPECT_EQ(target.DataString(), std::string("\xE0\xE1"
                                             "Az",
                                             4));
  EXPECT_EQ(source.Position(), 2);
  EXPECT_EQ(target.Position(), 1);

  TMemoryStream back;
  TStringStream mapped(std::string("\xE0\xE1", 2));
  TkxTranslator::TranslateTo("koi8-win", mapped, back);
  EXPECT_EQ(back.ToString(), "\xC1\xC2");

  TStringStream copy;
  TStringStream any(std::string("\x00\xFF", 2));
  TkxTranslator::TranslateTo("no-such-set", any, copy);
  EXPECT_EQ(copy.DataString(), std::string("\x00\xFF", 2));

  // Mapping a stream onto itself finishes and maps each byte once.
  TMemoryStream self;
  self.WriteString(std::string(20000, '\xC1'));
  TkxTranslator::TranslateFrom("KOI8-WIN", self, self);
  EXPECT_EQ(self.ToString(), std::string(20000, '\xE0'));
}

// ---------------------------------------------------------------------------------------------
// The translate subcommand, run as a user runs it.

namespace {

struct TRunResult {
  int ExitCode;
  std::string Out, Err;
};

TRunResult RunCli(const std::vector<std::string>& Args, const std::string& Input) {
  std::vector<std::string> argv = {kxtest::KxsoapTool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  kxtest::TCommandResult r = kxtest::RunProgram(argv, {.Input = Input});
  return TRunResult{r.ExitCode, std::move(r.Output), std::move(r.Error)};
}

}  // namespace

TEST(TranslateCommand, ConvertsBothWaysBytesExact) {
  const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\r\n\xD0\xB2\xD0\xB5\xD1\x82\n";
  auto koi8 = Iconv("UTF-8", "KOI8-R", text);
  ASSERT_TRUE(koi8);
  TRunResult to = RunCli({"translate", "--to", "KOI8-R"}, text);
  ASSERT_EQ(to.ExitCode, 0) << to.Err;
  EXPECT_EQ(to.Out, *koi8);
  TRunResult from = RunCli({"translate", "--from", "koi8-r"}, *koi8);
  ASSERT_EQ(from.ExitCode, 0) << from.Err;
  EXPECT_EQ(from.Out, text);
  // Malformed UTF-8 in: mended on the UTF-8 path, untouched for a name outside the table.
  EXPECT_EQ(RunCli({"translate", "--from", "utf-8"},
                   "\xC3"
                   "A")
                .Out,
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(RunCli({"translate", "--to", "x-unknown"},
                   "\xC3"
                   "A")
                .Out,
            "\xC3"
            "A");
}

TEST(TranslateCommand, UsageErrorsAndHelp) {
  TRunResult both = RunCli({"translate", "--to", "utf-8", "--from", "utf-8"}, "");
  EXPECT_EQ(both.ExitCode, 2);
  EXPECT_NE(both.Err.find("--to"), std::string::npos);
  EXPECT_EQ(RunCli({"translate"}, "").ExitCode, 2);
  EXPECT_EQ(RunCli({"translate", "--to"}, "").ExitCode, 2);
  EXPECT_EQ(RunCli({"translate", "--to", "utf-8", "--bogus"}, "").ExitCode, 2);
  TRunResult help = RunCli({"translate", "--help"}, "");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("--from CHARSET"), std::string::npos);
  EXPECT_NE(help.Out.find("koi8-r"), std::string::npos);
}
