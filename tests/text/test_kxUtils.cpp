// Byte buffers, the UTF-16 string list, string-list helpers and the free functions of kxUtils.
#include <kxsoap/text/kxUtils.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/text/kxTranslator.h>

#include <kxtest/kxFiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>

using namespace kx;

namespace {

TkxByteArray B(const std::string& S) { return TkxByteArray(S.begin(), S.end()); }

std::vector<std::u16string> Entries(const TWideStringList& L) {
  std::vector<std::u16string> r;
  for (int i = 0; i < L.Count(); ++i) r.push_back(L[i]);
  return r;
}

template <class E, class F>
void ExpectError(F&& Call, const std::string& Message) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected: " << Message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), Message);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hexadecimal text and byte arrays

TEST(Hex, BytesToHexAndBack) {
  EXPECT_EQ(BytesToHex({0x0A, 0xFF}, ":"), "0A:FF");
  EXPECT_EQ(BytesToHex({0x0A, 0xFF}), "0AFF");
  EXPECT_EQ(BytesToHex({0x00, 0x01, 0x7F}, ", "), "00, 01, 7F");
  EXPECT_EQ(BytesToHex({}, ":"), "");
  const uint8_t raw[] = {0xDE, 0xAD, 0x01};
  EXPECT_EQ(BufferToHex(raw, 3), "DEAD01");
  EXPECT_EQ(BufferToHex(raw, 0), "");
  EXPECT_EQ(BufferToHex(nullptr, 4), "");

  struct {
    const char* Text;
    TkxByteArray Bytes;
  } rows[] = {{"ABC", {0x0A, 0xBC}},
              {"abcd", {0xAB, 0xCD}},
              {"0", {0x00}},
              {"", {}},
              {"00ff10", {0x00, 0xFF, 0x10}}};
  for (const auto& r : rows) EXPECT_EQ(HexToBytes(r.Text), r.Bytes) << r.Text;
  // A pair that is not hexadecimal is the platform's integer-conversion error.
  ExpectError<EConvertError>([] { HexToBytes("0G"); }, "'$0G' is not a valid integer value");
  for (const char* bad : {"1 ", "+1", "-1", "0x", "AB$C"})
    EXPECT_THROW(HexToBytes(bad), EConvertError) << bad;
}

TEST(ByteArrays, ReverseReplaceEqual) {
  EXPECT_EQ(ReverseBytes({1, 2, 3}), (TkxByteArray{3, 2, 1}));
  EXPECT_TRUE(ReverseBytes({}).empty());
  struct {
    const char *Source, *Pattern, *Replacement, *Expected;
  } rows[] = {
      {"x__M_", "_M_", "R", "x_R"},  // the leftmost occurrence wins
      {"aaa", "aa", "R", "Ra"},      // no overlap: the search goes on after a replacement
      {"_M_x_M_", "_M_", "", "x"},
      {"abc", "", "R", "abc"},  // an empty pattern changes nothing
      {"abc", "abcd", "R", "abc"},
      {"", "a", "R", ""},
      {"abab", "ab", "abab", "abababab"},  // a replacement holding the pattern is not rescanned
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ReplaceBytes(B(r.Source), B(r.Pattern), B(r.Replacement)), B(r.Expected)) << r.Source;
  }
  EXPECT_TRUE(BytesEqual({}, {}));
  EXPECT_TRUE(BytesEqual({1, 2}, {1, 2}));
  EXPECT_FALSE(BytesEqual({1, 2}, {1, 2, 0}));
  EXPECT_FALSE(BytesEqual({1, 2}, {1, 3}));
}

TEST(QuoteText, Table) {
  struct {
    const char* Text;
    const char* Expected;
  } rows[] = {{"", "\"\""},           {"abc", "\"abc\""}, {"\"abc", "\"abc"},  {"abc\"", "abc\""},
              {"\"abc\"", "\"abc\""}, {"\"", "\""},       {"a\"b", "\"a\"b\""}};
  for (const auto& r : rows) EXPECT_EQ(QuoteText(r.Text), r.Expected) << r.Text;
  EXPECT_EQ(QuoteText("x", '<', '>'), "<x>");
  EXPECT_EQ(QuoteText("<x", '<', '>'), "<x");
  EXPECT_EQ(QuoteText("", '[', ']'), "[]");
}

// ---------------------------------------------------------------------------------------------
// TkxBinaryData

TEST(BinaryData, FromBytesCutsTheCount) {
  const TkxByteArray five{1, 2, 3, 4, 5};
  struct {
    int Index, Count;
    TkxByteArray Expected;
  } rows[] = {{3, 10, {4, 5}}, {0, 5, {1, 2, 3, 4, 5}},
              {1, 2, {2, 3}},  {5, 1, {}},
              {7, 1, {}},      {0, 0, {}},
              {2, -1, {}},     {-1, 3, {}}};
  for (const auto& r : rows) {
    TkxBinaryData d;
    d.FromBytes(five, r.Index, r.Count);
    EXPECT_EQ(d.ToBytes(), r.Expected) << r.Index << "," << r.Count;
    EXPECT_EQ(d.Size(), static_cast<int32_t>(r.Expected.size()));
  }
  TkxBinaryData whole;
  whole.FromBytes(five);
  EXPECT_EQ(whole.ToBytes(), five);
}

TEST(BinaryData, ToWideText) {
  struct {
    TkxByteArray Bytes;
    std::u16string Expected;
  } rows[] = {
      {{0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, u"AB"},  // one final zero unit dropped
      {{0x41}, u""},                                  // no whole code unit
      {{0x41, 0x00, 0x42, 0x00, 0x43}, u"AB"},        // an odd last byte is ignored
      {{0x00, 0x00, 0x00, 0x00}, std::u16string(1, u'\0')},
      {{0x3D, 0xD8, 0x00, 0xDE}, u"\U0001F600"},  // little-endian units
      {{}, u""},
  };
  for (const auto& r : rows) {
    TkxBinaryData d;
    d.FromBytes(r.Bytes);
    EXPECT_EQ(d.ToWideText(), r.Expected);
  }
}

TEST(BinaryData, TextThroughItsCharSet) {
  TkxBinaryData d("koi8-r");
  d.FromText("\xD0\x9F\xD1\x80");  // "Пр"
  EXPECT_EQ(d.ToBytes(), (TkxByteArray{0xF0, 0xD2}));
  EXPECT_EQ(d.ToText(), "\xD0\x9F\xD1\x80");
  d.FromText("");
  EXPECT_EQ(d.Size(), 0);
  EXPECT_EQ(d.Memory(), nullptr);
  EXPECT_EQ(d.ToText(), "");

  TkxBinaryData u("utf-8");
  u.FromBytes({0xC3, 0x41});
  EXPECT_EQ(u.ToText(),
            "\xEF\xBF\xBD"
            "A");
}

TEST(BinaryData, StreamsTruncateAndIndex) {
  TStringStream s("0123456789");
  s.SetPosition(4);
  TkxBinaryData d;
  d.LoadFromStream(s, 100);  // cut to what remains
  EXPECT_EQ(d.ToBytes(), B("456789"));
  s.SetPosition(8);
  d.LoadFromStream(s);
  EXPECT_EQ(d.ToBytes(), B("89"));
  s.SetPosition(10);
  d.LoadFromStream(s, 3);
  EXPECT_EQ(d.Size(), 0);

  d.FromBytes(B("abcdef"));
  d.Truncate(9);  // only ever smaller
  EXPECT_EQ(d.Size(), 6);
  d.Truncate(2);
  EXPECT_EQ(d.ToBytes(), B("ab"));
  TStringStream out;
  d.SaveToStream(out);
  EXPECT_EQ(out.DataString(), "ab");

  d[1] = 'z';
  EXPECT_EQ(d[1], 'z');
  ExpectError<EListError>([&] { d[2] = 0; }, "List index out of bounds (2)");
  ExpectError<EListError>([&] { (void)d[-1]; }, "List index out of bounds (-1)");

  TkxBinaryData sized(4);
  EXPECT_EQ(sized.ToBytes(), TkxByteArray(4, 0));
  sized.Allocate(-3);
  EXPECT_EQ(sized.Size(), 0);
  EXPECT_EQ(sized.Memory(), nullptr);
}

TEST(BinaryData, PipesAreReadToTheirEnd) {
  // A pipe has no size to cut the count to: the whole of it, or Count bytes, arrive.
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const TkxByteArray all(bytes.begin(), bytes.end());
  {
    const kxtest::TPipeFile pipe(bytes);
    TFileStream s(pipe.Path(), fmOpenRead);
    TkxBinaryData d;
    d.LoadFromStream(s);
    EXPECT_TRUE(d.ToBytes() == all);
  }
  {
    const kxtest::TPipeFile pipe(bytes);
    TFileStream s(pipe.Path(), fmOpenRead);
    TkxBinaryData d;
    d.LoadFromStream(s, 70001);
    EXPECT_TRUE(d.ToBytes() == TkxByteArray(all.begin(), all.begin() + 70001));
    d.LoadFromStream(s, 1 << 30);  // the rest
    EXPECT_EQ(d.Size(), 200000 - 70001);
  }
  // The lines of a pipe, decoded in their character set.
  TStringList lines;
  const kxtest::TPipeFile text("a\r\n\xF0\xD2\nb");  // "Пр" in KOI8-R
  TFileStream s(text.Path(), fmOpenRead);
  TkxStringsUtils(&lines, "koi8-r").StreamToLines(s);
  EXPECT_EQ(lines.Text(), "a\r\n\xD0\x9F\xD1\x80\r\nb\r\n");
}

// A buffer that wipes its block before giving it back, as a crypto buffer does.
class TWipingData : public TkxBinaryData {
 public:
  explicit TWipingData(int* Wiped) : FWiped(Wiped) {}
  ~TWipingData() override { Release(); }

 protected:
  void FreeData(uint8_t* Block) override {
    std::fill(Block, Block + Size(), 0);
    ++*FWiped;
    TkxBinaryData::FreeData(Block);
  }

 private:
  int* FWiped;
};

TEST(BinaryData, SubclassHooksRunOnEveryRelease) {
  int wiped = 0;
  {
    TWipingData d(&wiped);
    d.FromBytes(B("secret"));
    d.Allocate(3);
    EXPECT_EQ(wiped, 1);
  }
  EXPECT_EQ(wiped, 2);
}

// ---------------------------------------------------------------------------------------------
// TWideStringList

TEST(WideStringList, SortedAddFindAndDuplicates) {
  TWideStringList l;
  l.SetSorted(true);
  for (const char16_t* s : {u"pear", u"apple", u"fig", u"Zed", u"apple"}) l.Add(s);
  // dupIgnore by default: the second "apple" returned the existing index and added nothing.
  EXPECT_EQ(Entries(l), (std::vector<std::u16string>{u"Zed", u"apple", u"fig", u"pear"}));
  EXPECT_EQ(l.Add(u"fig"), 2);
  EXPECT_EQ(l.Count(), 4);
  int index = -1;
  EXPECT_FALSE(l.Find(u"banana", index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(l.Find(u"pear", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(l.IndexOf(u"Zed"), 0);
  EXPECT_EQ(l.IndexOf(u"zed"), -1);  // case-sensitive

  l.SetDuplicates(TDuplicates::dupError);
  ExpectError<EListError>([&] { l.Add(u"fig"); }, "String list does not allow duplicates");
  EXPECT_EQ(l.Count(), 4);

  l.SetDuplicates(TDuplicates::dupAccept);
  l.AddObject(u"fig", 7);
  l.AddObject(u"fig", 8);
  EXPECT_EQ(l.Count(), 6);
  EXPECT_TRUE(l.Find(u"fig", index));
  EXPECT_EQ(index, 2);  // the first of the equal entries
  EXPECT_EQ(l.IndexOf(u"fig"), 2);
  EXPECT_EQ(l.IndexOfObject(8), 2);  // a new equal entry goes before the existing ones
}

TEST(WideStringList, SortedListRefusesPositionalEdits) {
  TWideStringList l;
  l.Add(u"b");
  l.Add(u"a");
  l.SetSorted(true);
  EXPECT_EQ(Entries(l), (std::vector<std::u16string>{u"a", u"b"}));
  const std::string msg = "Operation not allowed on sorted list";
  ExpectError<EListError>([&] { l.Put(0, u"z"); }, msg);
  ExpectError<EListError>([&] { l.Insert(0, u"z"); }, msg);
  ExpectError<EListError>([&] { l.Move(0, 1); }, msg);
  EXPECT_EQ(Entries(l), (std::vector<std::u16string>{u"a", u"b"}));  // nothing lost
  l.PutObject(1, 42);
  EXPECT_EQ(l.GetObject(1), 42);
}

TEST(WideStringList, IndexErrorsAndUnsortedEdits) {
  TWideStringList l;
  for (const char16_t* s : {u"k1=v1", u"k2", u"k3=v=3", u"=x"}) l.Add(s);
  ExpectError<EListError>([&] { l.Get(4); }, "List index out of bounds (4)");
  ExpectError<EListError>([&] { l.Get(-1); }, "List index out of bounds (-1)");
  ExpectError<EListError>([&] { l.Delete(9); }, "List index out of bounds (9)");
  ExpectError<EListError>([&] { l.Insert(5, u"x"); }, "List index out of bounds (5)");
  ExpectError<EListError>([&] { l.Move(0, 4); }, "List index out of bounds (4)");
  EXPECT_EQ(l.Count(), 4);

  EXPECT_EQ(l.IndexOfName(u"k3"), 2);
  EXPECT_EQ(l.IndexOfName(u"k2"), -1);  // no separator
  EXPECT_EQ(l.IndexOfName(u""), 3);
  l.SetNameValueSeparator(u':');
  EXPECT_EQ(l.IndexOfName(u"k1"), -1);

  l.Insert(4, u"end");
  l.Move(0, 4);
  EXPECT_EQ(Entries(l), (std::vector<std::u16string>{u"k2", u"k3=v=3", u"=x", u"end", u"k1=v1"}));
  l.Put(0, u"first");
  l.Delete(1);
  EXPECT_EQ(l[0], u"first");
  EXPECT_EQ(l[1], u"=x");
}

TEST(WideStringList, CapacityGrowsBy64ThenByAQuarter) {
  TWideStringList l;
  std::vector<int> capacities;
  for (int i = 0; i < 500; ++i) {
    l.Add(u"x");
    if (capacities.empty() || capacities.back() != l.Capacity()) capacities.push_back(l.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{64, 128, 192, 256, 320, 400, 500}));
  EXPECT_THROW(l.SetCapacity(10), EListError);
  l.Clear();
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(WideStringList, SortMatchesAnOrderedSortForRandomLists) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    TWideStringList l;
    std::vector<std::u16string> expected;
    int n = static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      std::u16string s;
      int len = static_cast<int>(rng() % 4);
      for (int k = 0; k < len; ++k)
        s += static_cast<char16_t>(round % 2 ? u'a' + rng() % 3 : rng() % 0x10000);
      l.AddObject(s, i);
      expected.push_back(s);
    }
    l.Sort();
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Entries(l), expected);
    // Each entry kept its own object.
    std::vector<bool> seen(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) seen[static_cast<size_t>(l.GetObject(i))] = true;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
  }
  // Code-unit order: upper case before lower case, U+FFFF after a surrogate pair.
  TWideStringList l;
  for (const std::u16string& s : {std::u16string(u"\uFFFF"), std::u16string(u"\U0001F600"),
                                  std::u16string(u"b"), std::u16string(u"B")}) {
    l.Add(s);
  }
  l.Sort();
  EXPECT_EQ(Entries(l), (std::vector<std::u16string>{u"B", u"b", u"\U0001F600", u"\uFFFF"}));
  EXPECT_EQ(l.CompareStrings(u"a", u"b"), -1);
  EXPECT_EQ(l.CompareStrings(u"b", u"a"), 1);
  EXPECT_EQ(l.CompareStrings(u"ab", u"ab"), 0);
}

TEST(WideStringList, AssignFromBothListKinds) {
  TStringList bytes;
  bytes.AddObject("\xC3\xA9t\xC3\xA9", 5);  // "été"
  bytes.Add("plain");
  bytes.SetNameValueSeparator(':');
  TWideStringList wide;
  wide.Add(u"old");
  wide.Assign(bytes);
  EXPECT_EQ(Entries(wide), (std::vector<std::u16string>{u"\u00E9t\u00E9", u"plain"}));
  EXPECT_EQ(wide.GetObject(0), 5);
  EXPECT_EQ(wide.NameValueSeparator(), u':');

  TWideStringList copy;
  copy.Assign(wide);
  EXPECT_EQ(Entries(copy), Entries(wide));
  EXPECT_EQ(copy.GetObject(0), 5);
  copy.Assign(copy);  // assigning a list to itself keeps it
  EXPECT_EQ(copy.Count(), 2);
  copy.AddWideStrings(copy);
  EXPECT_EQ(copy.Count(), 4);

  class TOther : public TPersistent {};
  TOther other;
  EXPECT_THROW(copy.Assign(other), EConvertError);
}

TEST(InterfaceListHelper, SortsHandlesWithUserData) {
  std::vector<std::shared_ptr<int>> list;
  for (int v : {5, 3, 9, 1, 3, 7}) list.push_back(std::make_shared<int>(v));
  int calls = 0;
  TkxInterfaceListHelper::SortInterfaceList<std::shared_ptr<int>>(
      list,
      [](void* UserData, const std::shared_ptr<int>& A, const std::shared_ptr<int>& B) {
        ++*static_cast<int*>(UserData);
        return *B - *A;  // descending
      },
      &calls);
  std::vector<int> values;
  for (const auto& p : list) values.push_back(*p);
  EXPECT_EQ(values, (std::vector<int>{9, 7, 5, 3, 3, 1}));
  EXPECT_GT(calls, 0);

  // A comparison that contradicts itself may give any order, but never leaves the list.
  std::mt19937 rng(3);
  std::vector<std::shared_ptr<int>> noisy;
  for (int i = 0; i < 1000; ++i) noisy.push_back(std::make_shared<int>(i));
  TkxInterfaceListHelper::SortInterfaceList<std::shared_ptr<int>>(
      noisy,
      [](void* UserData, const std::shared_ptr<int>&, const std::shared_ptr<int>&) {
        return static_cast<int>((*static_cast<std::mt19937*>(UserData))() % 3) - 1;
      },
      &rng);
  std::vector<int> all;
  for (const auto& p : noisy) all.push_back(*p);
  std::sort(all.begin(), all.end());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(all[static_cast<size_t>(i)], i);
}

// ---------------------------------------------------------------------------------------------
// SplitWideText

TEST(SplitWideText, Table) {
  struct {
    const char* Label;
    std::u16string Text;
    const char* Separators;
    std::vector<std::u16string> Expected;
  } rows[] = {
      {"separators at both ends and doubled", u" a  b ", " ", {u"", u"a", u"", u"b", u""}},
      {"plain", u"ab,cd", ",", {u"ab", u"cd"}},
      {"trailing separator", u"ab,", ",", {u"ab", u""}},
      {"only a separator", u",", ",", {u"", u""}},
      {"control characters split and are skipped", u"\r\nab\r\ncd\r\n", " ", {u"ab", u"cd"}},
      {"control then separator", u"ab\r\n,cd", ",", {u"ab", u"cd"}},
      {"tab is not a control character", u"a\tb", " ", {u"a\tb"}},
      {"empty", u"", " ", {}},
      {"only controls", u"\x01\x1F", " ", {}},
      {"several separators", u"a;b c", "; ", {u"a", u"b", u"c"}},
      // Characters from U+0100 up are never controls or separators, whatever their low byte.
      {"U+0120 is not a space", u"\u0120x y", " ", {u"\u0120x", u"y"}},
      {"U+010A is not a line feed", u"a\u010Ab", " ", {u"a\u010Ab"}},
      {"U+012C is not a comma", u"a\u012Cb,c", ",", {u"a\u012Cb", u"c"}},
  };
  for (const auto& r : rows) {
    TWideStringList l;
    l.Add(u"stale");
    SplitWideText(r.Text, l, MakeCharSet(r.Separators));
    EXPECT_EQ(Entries(l), r.Expected) << r.Label;
  }
}

TEST(CharInSet, BytesAndUtf16Units) {
  TSysCharSet set = MakeCharSet(",\xE9");
  EXPECT_TRUE(CharInSet(',', set));
  EXPECT_TRUE(CharInSet('\xE9', set));
  EXPECT_FALSE(CharInSet('.', set));
  EXPECT_TRUE(CharInSet(u'\u00E9', set));
  EXPECT_FALSE(CharInSet(u'\u01E9', set));
  EXPECT_FALSE(CharInSet(u'\u012C', set));
}

// ---------------------------------------------------------------------------------------------
// TkxStringsUtils

TEST(StringsUtils, IndexOfString) {
  TStringList l;
  for (const char* s : {"Content-Type: text/xml", "SOAPAction: x", "content-length: 5"}) l.Add(s);
  TkxStringsUtils u(&l);
  EXPECT_EQ(u.IndexOfString("soapaction: X", true), 1);
  EXPECT_EQ(u.IndexOfString("soapaction", true), -1);
  EXPECT_EQ(u.IndexOfString("CONTENT", false), 0);
  EXPECT_EQ(u.IndexOfString("LENGTH", false), 2);
  EXPECT_EQ(u.IndexOfString("missing", false), -1);
  EXPECT_EQ(TkxStringsUtils::IndexOfString(l, "text/XML", false), 0);
  TkxStringsUtils none;
  EXPECT_THROW(none.IndexOfString("x", true), EInvalidOperation);
}

TEST(StringsUtils, StreamToLinesAndBack) {
  TStringList l;
  int changes = 0;
  l.OnChange = [&](TStringList&) { ++changes; };
  TkxStringsUtils u(&l, "koi8-r");
  // "skip" then "Пр" CR LF "a" CR "b" LF, in KOI8-R, read from position 4.
  TStringStream in(std::string("skip\xF0\xD2\r\na\rb\n"));
  in.SetPosition(4);
  u.StreamToLines(in);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "\xD0\x9F\xD1\x80");
  EXPECT_EQ(l[1], "a");
  EXPECT_EQ(l[2], "b");
  EXPECT_EQ(changes, 1);  // one notification for the whole replacement

  TStringStream empty("abc");
  empty.SetPosition(3);
  u.StreamToLines(empty);  // nothing left: the list stays
  EXPECT_EQ(l.Count(), 3);

  TStringStream out;
  u.LinesToStream(out);
  EXPECT_EQ(out.DataString(), "\xF0\xD2\r\na\r\nb\r\n");

  TStringList nothing;
  TStringStream none;
  TkxStringsUtils::LinesToStream(nothing, none, "utf-8");
  EXPECT_EQ(none.Size(), 0);

  TStringList zero;
  TStringStream withZero(std::string("a\nb\0c\n", 6));
  TkxStringsUtils::StreamToLines(zero, withZero, "utf-8");
  EXPECT_EQ(zero.Count(), 2);  // the text ends at the zero byte
  EXPECT_EQ(zero[1], "b");
}

// ---------------------------------------------------------------------------------------------
// Dates and system texts

class DateConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    FSaved = tz ? tz : "";
    FHad = tz != nullptr;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // fixed rules, no zone files needed
    tzset();
  }
  void TearDown() override {
    if (FHad)
      setenv("TZ", FSaved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string FSaved;
  bool FHad = false;
};

TEST_F(DateConversion, FileTimesAndUtc) {
  const uint64_t unixEpoch = 116444736000000000ULL;  // 1970-01-01 00:00 UTC as a file time
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(unixEpoch), UnixDateDelta + 1.0 / 24);
  // Milliseconds are kept, smaller parts dropped.
  TDateTime t = FileTimeToLocalDateTime(unixEpoch + 12345678);  // 1.2345678 s
  int h, m, s, ms;
  DecodeTime(t, h, m, s, ms);
  EXPECT_EQ(h * 3600000 + m * 60000 + s * 1000 + ms, 3600000 + 1234);
  // Summer time: 2021-07-01 12:00 UTC is 14:00 local.
  const uint64_t july = unixEpoch + 1625140800ULL * 10000000ULL;
  EXPECT_NEAR(FileTimeToLocalDateTime(july), EncodeDate(2021, 7, 1) + 14.0 / 24, 1e-9);
  EXPECT_EQ(FileTimeToLocalDateTime(0x8000000000000000ULL), 0);
  EXPECT_EQ(FileTimeToLocalDateTime(0xFFFFFFFFFFFFFFFFULL), 0);
  // 9999-12-31 23:00 UTC is the first moment of the year 10000 in local time.
  EXPECT_EQ(FileTimeToLocalDateTime(2650467708000000000ULL), 0);
  EXPECT_NEAR(FileTimeToLocalDateTime(2650467708000000000ULL - 10000), 2958466.0 - 1 / MSecsPerDay,
              1e-9);
  EXPECT_NE(FileTimeToLocalDateTime(0), 0);  // 1601 is representable

  TDateTime utc = EncodeDate(2021, 1, 15) + EncodeTime(10, 20, 30, 456);
  EXPECT_NEAR(UtcToLocalDateTime(utc), utc + 1.0 / 24, 1e-9);
  EXPECT_NEAR(LocalToUtcDateTime(UtcToLocalDateTime(utc)), utc, 0.5 / MSecsPerDay);
  DecodeTime(UtcToLocalDateTime(utc), h, m, s, ms);
  EXPECT_EQ(ms, 456);
}

TEST(SystemErrorText, TrimmedSystemMessages) {
  EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory");
  std::string unknown = GetSystemErrorText(987654);
  EXPECT_FALSE(unknown.empty());
  EXPECT_LE(unknown.size(), 256u);
  EXPECT_EQ(unknown, Trim(unknown));
}
