// Collections, string lists, streams, persistent copy errors, unit start-up order.
#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <kxtest/kxFiles.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kx {
namespace {

class TValueItem : public TCollectionItem {
 public:
  int Value = 0;
  void SetValue(int V) {
    if (V == Value) return;
    Value = V;
    Changed(false);
  }
  void Assign(const TPersistent& Source) override {
    if (auto* o = dynamic_cast<const TValueItem*>(&Source)) {
      Value = o->Value;
      return;
    }
    TCollectionItem::Assign(Source);
  }
};

class TOtherItem : public TCollectionItem {};

TEST(Collection, UpdateBracketsGiveOneNotification) {
  TTypedCollection<TValueItem> c(nullptr);
  int notifications = 0;
  TCollectionItem* last = reinterpret_cast<TCollectionItem*>(1);
  c.OnChange = [&](TCollection&, TCollectionItem* item) {
    ++notifications;
    last = item;
  };
  auto* a = c.Add();
  EXPECT_EQ(notifications, 1);
  a->SetValue(3);
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(last, a);
  a->SetValue(3);  // unchanged: no notification
  EXPECT_EQ(notifications, 2);
  c.BeginUpdate();
  c.BeginUpdate();
  c.Add()->SetValue(1);
  c.Add();
  c.EndUpdate();
  EXPECT_EQ(notifications, 2);
  c.EndUpdate();
  EXPECT_EQ(notifications, 3);
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(c.Count(), 3);
  c.Items(2)->SetIndex(0);
  EXPECT_EQ(c.Items(1), a);
  EXPECT_THROW(c.GetItem(3), EListError);
}

TEST(Collection, AssignCopiesItemsAndRejectsOtherClasses) {
  TTypedCollection<TValueItem> a(nullptr), b(nullptr);
  a.Add()->SetValue(1);
  a.Add()->SetValue(2);
  b.Add();
  b.Assign(a);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Items(1)->Value, 2);

  TOtherItem other;
  try {
    a.Items(0)->Assign(other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TOtherItem to a TValueItem");
  }
  EXPECT_EQ(a.Items(0)->Value, 1);
}

TEST(StringList, SortedDuplicatesAndErrors) {
  TStringList l;
  l.SetSorted(true);
  EXPECT_EQ(l.Add("b"), 0);
  EXPECT_EQ(l.Add("a"), 0);
  EXPECT_EQ(l.Add("B"), 1);  // case-insensitive duplicate, ignored
  EXPECT_EQ(l.Count(), 2);
  l.SetDuplicates(TDuplicates::dupError);
  try {
    l.Add("A");
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  try {
    l.Get(5);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
}

TEST(StringList, TextNamesAndNotification) {
  TStringList l;
  int changes = 0;
  l.OnChange = [&](TStringList&) { ++changes; };
  l.SetText("a=1\r\nb\nc=3\rlast");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Text(), "a=1\r\nb\r\nc=3\r\nlast\r\n");
  EXPECT_EQ(l.Values("C"), "3");
  EXPECT_EQ(l.IndexOfName("b"), -1);
  l.SetText("x\r\n");
  EXPECT_EQ(l.Count(), 1);
  l.SetCommaText("a, \"b c\",\"d\"\"e\",");
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[1], "b c");
  EXPECT_EQ(l[2], "d\"e");
  EXPECT_EQ(l.CommaText(), "a,\"b c\",\"d\"\"e\",\"\"");
}

// Line breaks of every kind, next to each other and at both ends.
TEST(StringList, SetTextSplitsAtEveryLineBreak) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"\n", {""}},
      {"\r", {""}},
      {"\r\n", {""}},
      {"\n\r", {"", ""}},
      {"a\n\n", {"a", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\r\nb\r", {"a", "", "b"}},
      {"x\ry\nz\r\n", {"x", "y", "z"}},
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const TCase& c : cases) {
    TStringList l;
    l.Add("old");
    l.SetText(c.Text);
    std::vector<std::string> lines;
    for (int i = 0; i < l.Count(); ++i) lines.push_back(l[i]);
    EXPECT_EQ(lines, c.Lines) << testing::PrintToString(c.Text);
  }
  // A sorted list sorts the lines and drops duplicates as Add does.
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetText("b\na\r\nb\rc");
  EXPECT_EQ(sorted.Text(), "a\r\nb\r\nc\r\n");
}

TEST(Streams, MemoryAndStringStreams) {
  TMemoryStream m;
  m.WriteString("hello");
  m.SetPosition(1);
  char buf[3];
  m.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
  TStringStream s;
  EXPECT_EQ(s.CopyFrom(m, 0), 5);
  EXPECT_EQ(s.DataString(), "hello");
  s.SetPosition(3);
  EXPECT_EQ(s.ReadString(10), "lo");
}

TEST(Streams, ReadersOfAPipeReadToItsEnd) {
  // A pipe has no size (Size() is -1): each reader must still get every byte, well past the
  // pipe's own buffer, and read a regular file of the same bytes as before.
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  struct Row {
    const char* Name;
    std::function<std::string(TStream&)> Read;
  };
  const Row rows[] = {
      {"TStringList::LoadFromStream",
       [](TStream& S) {
         TStringList lines;
         lines.LoadFromStream(S);
         return lines.Text();
       }},
      {"TMemoryStream::LoadFromStream",
       [](TStream& S) {
         TMemoryStream m;
         m.LoadFromStream(S);
         return m.ToString();
       }},
      {"CopyFrom the whole source",
       [](TStream& S) {
         TStringStream copy;
         const int64_t copied = copy.CopyFrom(S, 0);
         EXPECT_EQ(copied, static_cast<int64_t>(copy.DataString().size()));
         return copy.DataString();
       }},
      {"ReadStreamToEnd", [](TStream& S) { return ReadStreamToEnd(S); }},
  };
  const kxtest::TScratchDir dir("rtl-pipes");
  kxtest::WriteFile(dir.File("bytes"), bytes);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const kxtest::TPipeFile pipe(bytes);
    TFileStream piped(pipe.Path(), fmOpenRead);
    EXPECT_EQ(piped.Size(), -1);
    EXPECT_EQ(r.Read(piped), bytes);
    TFileStream file(dir.File("bytes"), fmOpenRead);
    EXPECT_EQ(r.Read(file), bytes);
  }
  // A limit stops early; an empty pipe gives nothing.
  const kxtest::TPipeFile pipe(bytes);
  TFileStream piped(pipe.Path(), fmOpenRead);
  EXPECT_EQ(ReadStreamToEnd(piped, 70000), bytes.substr(0, 70000));
  const kxtest::TPipeFile empty("");
  TFileStream none(empty.Path(), fmOpenRead);
  TStringList lines;
  lines.Add("old");
  lines.LoadFromStream(none);
  EXPECT_EQ(lines.Count(), 0);
}

TEST(Streams, FileShareModes) {
  std::string path = testing::TempDir() + "rtl_share_" + std::to_string(getpid());
  {
    TFileStream w(path, fmCreate);
    w.WriteString("data");
  }
  {
    TFileStream r1(path, fmOpenRead | fmShareDenyWrite);
    TFileStream r2(path, fmOpenRead | fmShareDenyWrite);  // readers share
    EXPECT_THROW(TFileStream(path, fmOpenWrite | fmShareDenyNone | fmShareExclusive), EFOpenError);
    EXPECT_THROW(TFileStream(path, fmOpenReadWrite), EFOpenError);
    EXPECT_EQ(r1.Size(), 4);
  }
  TFileStream w(path, fmOpenReadWrite | fmShareExclusive);
  EXPECT_THROW(TFileStream(path, fmOpenRead | fmShareDenyWrite), EFOpenError);
  std::remove(path.c_str());
  try {
    TFileStream missing(path + ".none", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \""), std::string::npos);
  }
}

TEST(DateTime, EncodeDecodeAndStoredDates) {
  EXPECT_DOUBLE_EQ(EncodeDate(2009, 7, 14), 40008.0);
  EXPECT_DOUBLE_EQ(EncodeDate(2010, 7, 14), 40373.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  int y, m, d, h, n, s, ms;
  DecodeDate(EncodeDate(2024, 2, 29), y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
  DecodeTime(EncodeTime(23, 59, 58, 999), h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235958999);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
  SetClockOverride([] { return 86400.5; });
  EXPECT_DOUBLE_EQ(NowUTC(), 25570.0 + 0.5 / 86400);
  SetClockOverride(nullptr);
  EXPECT_NEAR(LocalToUTC(UTCToLocal(45000.3)), 45000.3, 1e-9);
}

TEST(SysUtils, IntegerConversion) {
  EXPECT_EQ(StrToInt(" -42 "), -42);
  EXPECT_EQ(StrToInt("$7FFFFFFF"), 2147483647);
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
  EXPECT_THROW(StrToInt("2147483648"), EConvertError);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
}

std::vector<std::string>& StartLog() {
  static std::vector<std::string> log;
  return log;
}
// Registered out of order on purpose: start-ups must still run dependencies first.
TUnitRegistration UnitC(
    "testUnitC", {"testUnitB"}, [] { StartLog().push_back("C"); },
    [] { StartLog().push_back("~C"); });
TUnitRegistration UnitA(
    "testUnitA", {}, [] { StartLog().push_back("A"); }, [] { StartLog().push_back("~A"); });
TUnitRegistration UnitB(
    "testUnitB", {"testUnitA"}, [] { StartLog().push_back("B"); },
    [] { StartLog().push_back("~B"); });

TEST(Units, StartInDependencyOrderOnceAndStopInReverse) {
  InitializeUnits();
  InitializeUnits();
  EXPECT_EQ(StartLog(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(IsUnitInitialized("testUnitB"));
  FinalizeUnits();
  EXPECT_EQ(StartLog(), (std::vector<std::string>{"A", "B", "C", "~C", "~B", "~A"}));
  EXPECT_FALSE(IsUnitInitialized("testUnitB"));
}

}  // namespace
}  // namespace kx
