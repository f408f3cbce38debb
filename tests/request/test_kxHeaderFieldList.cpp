// Header field list: indexing, joined values, parameters, adding, folding and editing lines,
// and hostile input that must neither crash nor hang.
#include <kxsoap/request/kxHeaderFieldList.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// A string list written as a braced list of lines.
struct TLines : TStringList {
  TLines(std::initializer_list<const char*> Lines) {
    for (const char* line : Lines) Add(line);
  }
};

std::vector<std::string> Contents(const TStringList& Lines) {
  std::vector<std::string> result;
  for (int i = 0; i < Lines.Count(); ++i) result.push_back(Lines[i]);
  return result;
}

// A field list over its own lines.
struct THeader {
  TLines Lines;
  TkxHeaderFieldList Fields;
  explicit THeader(std::initializer_list<const char*> Initial = {}, int Start = 0)
      : Lines(Initial) {
    Fields.Parse(Start, Lines);
  }
};

TEST(TkxHeaderFieldList, ParseIndexesFieldsUpToTheEmptyLine) {
  THeader h({"Host: x", "Content-Type: text/xml;", "\tcharset=utf-8", "", "Body: not a field"});
  EXPECT_EQ(h.Fields.FieldCount(), 2);
  EXPECT_EQ(h.Fields.HeaderEnd(), 3);
  EXPECT_EQ(h.Fields.FieldNames()[0], "host");
  EXPECT_EQ(h.Fields.FieldNames()[1], "content-type");
  EXPECT_EQ(h.Fields.GetFieldLine(1), 1);
  EXPECT_EQ(h.Fields.GetFieldEndLine(1), 2);
  EXPECT_EQ(h.Fields.GetFieldName(1), "Content-Type");
  EXPECT_EQ(h.Fields.GetFieldValue("content-TYPE"), "text/xml;charset=utf-8");
  EXPECT_EQ(h.Fields.GetFieldValue("Body"), "");
}

TEST(TkxHeaderFieldList, ParseSkipsLinesWithoutColonAndKeepsDuplicates) {
  THeader h({"preamble", "To: a", "no colon here", "to: b", " : continuation", "X-Empty:"}, 1);
  EXPECT_EQ(h.Fields.HeaderStart(), 1);
  EXPECT_EQ(h.Fields.HeaderEnd(), 6);
  ASSERT_EQ(h.Fields.FieldCount(), 3);
  EXPECT_EQ(h.Fields.FieldIndex("TO"), 0);  // the first of duplicates
  EXPECT_EQ(h.Fields.GetFieldLine(1), 3);
  EXPECT_EQ(h.Fields.GetFieldValueAt(1), "b : continuation");
  EXPECT_EQ(h.Fields.GetFieldValue("x-empty"), "");
  EXPECT_EQ(h.Fields.FieldIndex("x-empty"), 2);
}

TEST(TkxHeaderFieldList, ContinuationLinesLoseOneTabButKeepSpaces) {
  THeader h({"A: one", " two", "\t\tthree", "B:\tfour ", "C:  five"});
  EXPECT_EQ(h.Fields.GetRawFieldValue(0), "one two\tthree");
  EXPECT_EQ(h.Fields.GetRawFieldValue(1), "four ");
  EXPECT_EQ(h.Fields.GetRawFieldValue(2), " five");
  EXPECT_EQ(h.Fields.GetFieldValueAt(2), "five");
  EXPECT_EQ(h.Fields.GetFieldEndLine(0), 2);
}

TEST(TkxHeaderFieldList, OutOfRangeGivesEmptyResults) {
  THeader h({"A: 1"});
  for (int index : {-1, 1, 1000}) {
    EXPECT_EQ(h.Fields.GetFieldLine(index), -1);
    EXPECT_EQ(h.Fields.GetFieldEndLine(index), -1);
    EXPECT_EQ(h.Fields.GetFieldName(index), "");
    EXPECT_EQ(h.Fields.GetFieldValueAt(index), "");
    h.Fields.InsertItem(index, "p", "v", false);
    h.Fields.DeleteField(index);
  }
  EXPECT_EQ(h.Fields.FieldIndex("B"), -1);
  EXPECT_EQ(Contents(h.Lines), std::vector<std::string>({"A: 1"}));

  // A start line beyond the lines gives an empty header there.
  EXPECT_EQ(h.Fields.Parse(5, h.Lines), 1);
  EXPECT_EQ(h.Fields.FieldCount(), 0);
}

TEST(TkxHeaderFieldList, ReadsWithoutLinesAndRefusesToEditWithoutThem) {
  TkxHeaderFieldList fields;
  EXPECT_EQ(fields.GetFieldValue("A"), "");
  EXPECT_EQ(fields.GetRawFieldValue(0), "");
  EXPECT_EQ(fields.GetItemValue("a; b=1", "b"), "1");
  EXPECT_THROW(fields.AddField("A", "1"), EInvalidOperation);
  EXPECT_THROW(fields.AddEndOfHeader(), EInvalidOperation);
  EXPECT_THROW(fields.AddFields(TLines({"A: 1"})), EInvalidOperation);
}

struct TItemCase {
  const char* Value;
  const char* Name;
  const char* Expected;
};

TEST(TkxHeaderFieldList, GetItemValue) {
  const TItemCase cases[] = {
      {"form-data; name='a;b'; filename='x'", "name", "a;b"},
      {"form-data; name='a;b'; filename='x'", "filename", "x"},
      {"form-data; name='a;b'; filename='x'", "", "form-data"},
      // the search finds "name" at the end of "filename" first
      {"form-data; filename='f.txt'; name='n'", "name", "f.txt"},
      {"form-data; name = 'x'", "name", "x"},
      {"text/xml;CharSet=UTF-8", "charset", "UTF-8"},
      {"text/xml; charset=\"utf-8\"; boundary=B", "BOUNDARY", "B"},
      {"Digest realm=\"a, b\", nonce=\"n\"", "realm", "a, b"},
      {"Digest realm=\"a, b\", nonce=\"n\"", "nonce", "n"},
      {"a; p=x\"y;z\"w; q=1", "p", "x\"y;z\""},  // a quote opens anywhere in the value
      {"a; p=\"unterminated; q=1", "p", "\"unterminated; q=1"},
      {"a; p=\"", "p", ""},  // a lone quote is both first and last
      {"a; p=", "p", ""},
      {"a; p", "p", ""},
      {"a; q=1", "p", ""},
      {"", "", ""},
      {"  main  ; x=1", "", "main"},
  };
  TkxHeaderFieldList fields;
  for (const auto& c : cases)
    EXPECT_EQ(fields.GetItemValue(c.Value, c.Name), c.Expected) << c.Value << " / " << c.Name;
}

TEST(TkxHeaderFieldList, GetItemBoundsCoversNameAndRawValue) {
  TkxHeaderFieldList fields;
  std::string value;
  int start = -1, length = -1;
  fields.GetItemBounds("a; name = 'x y' ; b", "name", value, start, length);
  EXPECT_EQ(value, " 'x y'");
  EXPECT_EQ(start, 4);
  EXPECT_EQ(length, 12);  // "name = 'x y'"
  fields.GetItemBounds("a; name=x", "name", value, start, length);
  EXPECT_EQ(value, "x");
  EXPECT_EQ(length, 6);  // to the end of the value
  fields.GetItemBounds("a; name=x", "other", value, start, length);
  EXPECT_EQ(value, "");
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 0);
}

struct TEditCase {
  const char* Value;
  const char* Name;
  const char* Removed;
  const char* Cleared;
};

TEST(TkxHeaderFieldList, RemoveItemAndClearItemValue) {
  const TEditCase cases[] = {
      {"text/xml; charset=utf-8; boundary=B", "charset", "text/xml; boundary=B",
       "text/xml; charset=; boundary=B"},
      {"text/xml; charset=utf-8; boundary=B", "boundary", "text/xml; charset=utf-8",
       "text/xml; charset=utf-8; boundary="},
      {"text/xml; charset=utf-8", "", " charset=utf-8", "; charset=utf-8"},
      {"text/xml; charset=\"a;b\"  ", "charset", "text/xml  ", "text/xml; charset=  "},
      {"a; b=1;", "b", "a;;", "a; b=;"},  // a delimiter that ends the value stays
      {"a; b=1", "c", "a; b=1", "a; b=1"},
  };
  TkxHeaderFieldList fields;
  for (const auto& c : cases) {
    EXPECT_EQ(fields.RemoveItem(c.Value, c.Name), c.Removed) << c.Value << " / " << c.Name;
    EXPECT_EQ(fields.ClearItemValue(c.Value, c.Name), c.Cleared) << c.Value << " / " << c.Name;
  }
}

TEST(TkxHeaderFieldList, MakeFieldAndMakeItem) {
  EXPECT_EQ(TkxHeaderFieldList::MakeField("A", "1"), "A: 1");
  EXPECT_EQ(TkxHeaderFieldList::MakeField("A", ""), "A:");
  EXPECT_EQ(TkxHeaderFieldList::MakeItem("p", "1"), "p=1");
  EXPECT_EQ(TkxHeaderFieldList::MakeItem("p=", "1"), "p=1");
  EXPECT_EQ(TkxHeaderFieldList::MakeItem("", "1"), "1");
}

TEST(TkxHeaderFieldList, AddsFieldsAndParametersAtTheEndOfTheHeader) {
  THeader h({"Host: x", "", "body"});
  h.Fields.AddField("Empty", "");
  h.Fields.AddField("Content-Type", "text/xml");
  h.Fields.AddFieldItem("Content-Type", "boundary", "  ");  // blank: nothing
  h.Fields.AddFieldItem("Missing", "charset", "utf-8");     // no such field: nothing
  h.Fields.AddFieldItem("content-type", "charset", " utf-8 ");
  h.Fields.AddEmptyField("X-Flag");
  EXPECT_EQ(Contents(h.Lines),
            std::vector<std::string>(
                {"Host: x", "Content-Type: text/xml; charset=utf-8", "X-Flag:", "", "body"}));
  EXPECT_EQ(h.Fields.HeaderEnd(), 3);
  EXPECT_EQ(h.Fields.FieldCount(), 3);

  h.Fields.AddFields(TLines({"X-A: 1", "", " cont", "X-B: 2"}));
  EXPECT_EQ(Contents(h.Lines),
            std::vector<std::string>({"Host: x", "Content-Type: text/xml; charset=utf-8",
                                      "X-Flag:", "X-A: 1", " cont", "X-B: 2", "", "body"}));
  EXPECT_EQ(h.Fields.HeaderEnd(), 6);
  EXPECT_EQ(h.Fields.GetFieldValue("X-A"), "1 cont");
  EXPECT_EQ(h.Fields.FieldIndex("X-B"), 4);
}

TEST(TkxHeaderFieldList, AddLineClampsItsLineNumber) {
  THeader h({"A: 1", "", "body"});
  EXPECT_EQ(h.Fields.AddLine(99, "B: 2", false), 2);
  EXPECT_EQ(h.Fields.AddLine(-4, "C: 3", false), 3);
  EXPECT_EQ(h.Fields.AddLine(1, "", false), 3);
  EXPECT_EQ(Contents(h.Lines), std::vector<std::string>({"C: 3", "A: 1", "B: 2", "", "body"}));
  EXPECT_EQ(h.Fields.GetFieldLine(h.Fields.FieldIndex("B")), 2);
}

TEST(TkxHeaderFieldList, QuotedItemsWithCommaDelimiter) {
  THeader h;
  h.Fields.SetParamDelimiter(',');
  h.Fields.AddEmptyField("authfield");
  h.Fields.AddQuotedFieldItem("authfield", "username", "u");
  h.Fields.AddQuotedFieldItem("authfield", "realm", "");
  h.Fields.AddFieldItem("authfield", "nc", "00000001");
  h.Fields.AddQuotedFieldItem("authfield", "opaque", "\"already");
  EXPECT_EQ(h.Lines[0], "authfield: username=\"u\", realm=\"\", nc=00000001, opaque=\"already");
  EXPECT_EQ(h.Fields.GetFieldValue("authfield"),
            "username=\"u\", realm=\"\", nc=00000001, opaque=\"already");
}

TEST(TkxHeaderFieldList, AddEndOfHeaderAddsOneEmptyLine) {
  THeader appended({"A: 1"});
  appended.Fields.AddEndOfHeader();
  appended.Fields.AddEndOfHeader();
  EXPECT_EQ(Contents(appended.Lines), std::vector<std::string>({"A: 1", ""}));

  // A header that ends where lines without an empty line follow, as after SetHeaderEnd.
  THeader inserted({"A: 1", "body"});
  inserted.Fields.SetHeaderEnd(1);
  inserted.Fields.AddEndOfHeader();
  inserted.Fields.AddEndOfHeader();
  EXPECT_EQ(Contents(inserted.Lines), std::vector<std::string>({"A: 1", "", "body"}));

  THeader empty;
  empty.Fields.AddEndOfHeader();
  EXPECT_EQ(empty.Lines.Count(), 0);
}

TEST(TkxHeaderFieldList, FoldedFieldsUnfoldToTheirValue) {
  const std::string value =
      "multipart/related; type=\"application/xop+xml\"; boundary=\"----=_Part_0_1234.5678\"";
  for (int width : {20, 30, 76}) {
    THeader h({"", "body"});
    h.Fields.SetFoldWidth(width);
    h.Fields.AddField("Content-Type", value);
    h.Fields.AddField("Host", "example.org");
    EXPECT_EQ(h.Fields.GetFieldValue("Content-Type"), value) << width;
    EXPECT_EQ(h.Fields.GetFieldValue("Host"), "example.org") << width;
    EXPECT_EQ(h.Lines[h.Lines.Count() - 1], "body");
    EXPECT_EQ(h.Lines[h.Fields.HeaderEnd()], "");
    for (int i = 0; i < h.Fields.HeaderEnd(); ++i) {
      EXPECT_LE(h.Lines[i].size(), static_cast<size_t>(width) + 1) << width << ": " << h.Lines[i];
      if (i > 0 && i != h.Fields.GetFieldLine(1)) {
        EXPECT_EQ(h.Lines[i][0], '\t');
      }
    }
  }
}

TEST(TkxHeaderFieldList, FoldLinePutsLoneSpecialCharactersOnTheLineAbove) {
  THeader h({"A: 1", "B: 2"});
  h.Fields.SetFoldWidth(5);
  // 10 characters: pieces of 3, the last one a lone quote.
  h.Fields.FoldLine(2, "abcdefghi\"", "", "\t");
  EXPECT_EQ(Contents(h.Lines),
            std::vector<std::string>({"A: 1", "B: 2", "abc", "\tdef", "\tghi\""}));
  EXPECT_EQ(h.Fields.HeaderEnd(), 5);
}

TEST(TkxHeaderFieldList, NarrowFoldWidthNeverCutsAFieldNameFromItsColon) {
  THeader h;
  h.Fields.SetFoldWidth(8);
  h.Fields.AddField("Content-Disposition", "form-data");
  EXPECT_EQ(Contents(h.Lines), std::vector<std::string>({"Content-Disposition: form-data"}));
  EXPECT_EQ(h.Fields.GetFieldValue("Content-Disposition"), "form-data");
}

TEST(TkxHeaderFieldList, InsertItemFoldsOntoOwnLines) {
  THeader h({"Content-Type: text/xml", "Host: x"});
  h.Fields.SetFoldWidth(40);
  h.Fields.AddFieldItem("Content-Type", "charset", "utf-8");  // fits: same line
  const std::string boundary = "0123456789abcdefghijklmnopqrstuvwxyz0123456789";
  h.Fields.AddFieldItem("Content-Type", "boundary", boundary);
  EXPECT_EQ(Contents(h.Lines),
            std::vector<std::string>({"Content-Type: text/xml; charset=utf-8;",
                                      "\tboundary=0123456789abcdefghi",
                                      "\tjklmnopqrstuvwxyz0123456789", "Host: x"}));
  EXPECT_EQ(h.Fields.HeaderEnd(), 4);
  h.Fields.Parse(0, h.Lines);
  // The folded parameter reads back without a blank inside it.
  EXPECT_EQ(h.Fields.GetItemValue(h.Fields.GetFieldValue("Content-Type"), "boundary"), boundary);

  // A last line that begins with a tab and a space takes nothing more; an own-line item never
  // goes onto the last line.
  THeader t({"A: 1", "\t x"});
  t.Fields.SetFoldWidth(40);
  t.Fields.AddFieldItem("A", "p", "v");
  t.Fields.InsertItem(0, "own", "y", true);
  EXPECT_EQ(Contents(t.Lines), std::vector<std::string>({"A: 1", "\t x;", "\tp=v;", "\town=y"}));

  // Without folding an own-line item goes on one line after a tab.
  THeader plain({"A: 1", "", "body"});
  plain.Fields.InsertItem(0, "p", "v", true);
  EXPECT_EQ(Contents(plain.Lines), std::vector<std::string>({"A: 1;", "\tp=v", "", "body"}));
  EXPECT_EQ(plain.Fields.HeaderEnd(), 2);
}

TEST(TkxHeaderFieldList, DeleteFieldAndInsertLinesKeepHeaderEndOnTheEmptyLine) {
  THeader h({"A: 1", "B: 2", " more", "C: 3", "", "body"});
  h.Fields.DeleteField(1);
  EXPECT_EQ(Contents(h.Lines), std::vector<std::string>({"A: 1", "C: 3", "", "body"}));
  EXPECT_EQ(h.Fields.HeaderEnd(), 2);
  h.Fields.AddField("D", "4");  // lands in the header, not in the body
  EXPECT_EQ(Contents(h.Lines), std::vector<std::string>({"A: 1", "C: 3", "D: 4", "", "body"}));

  h.Fields.InsertLines(1, TLines({"E: 5", "F: 6"}));
  EXPECT_EQ(h.Fields.HeaderEnd(), 5);
  h.Fields.InsertLines(99, TLines({"tail"}));  // after the header: HeaderEnd stays
  EXPECT_EQ(h.Fields.HeaderEnd(), 5);
  EXPECT_EQ(Contents(h.Lines),
            std::vector<std::string>({"A: 1", "E: 5", "F: 6", "C: 3", "D: 4", "", "body", "tail"}));
  h.Fields.InsertLines(0, h.Lines);  // the attached list itself
  EXPECT_EQ(h.Lines.Count(), 16);
}

TEST(TkxHeaderFieldList, HostileInputNeitherCrashesNorHangs) {
  // Many fields, one long line, a long run of blanks and an unterminated quote.
  TStringList lines;
  for (int i = 0; i < 200000; ++i)
    lines.Add("X-Field-" + std::to_string(i) + ": v" + std::to_string(i));
  lines.Add("no colon at all " + std::string(100000, 'x'));
  lines.Add("Long: " + std::string(1 << 20, 'a'));
  lines.Add("Blank: name" + std::string(200000, ' ') + "x; name=\"never closed" +
            std::string(200000, ';'));
  TkxHeaderFieldList fields;
  EXPECT_EQ(fields.Parse(0, lines), lines.Count());
  EXPECT_EQ(fields.FieldCount(), 200002);
  EXPECT_EQ(fields.GetFieldValue("x-field-199999"), "v199999");
  EXPECT_EQ(fields.GetFieldValue("long").size(), size_t{1} << 20);
  const std::string blank = fields.GetFieldValue("blank");
  EXPECT_EQ(fields.GetItemValue(blank, "name"), "\"never closed" + std::string(200000, ';'));
  EXPECT_EQ(fields.GetItemValue(blank, " "), "");
  EXPECT_EQ(fields.GetItemValue(std::string(300000, ' ') + "=1", " "), "1");

  // Composing many extra fields stays linear in their number.
  TStringList composed;
  TkxHeaderFieldList target;
  target.Parse(0, composed);
  target.AddFields(lines);
  EXPECT_EQ(target.HeaderEnd(), lines.Count());
  EXPECT_EQ(target.FieldCount(), 200002);
  EXPECT_EQ(target.GetFieldLine(target.FieldIndex("blank")), lines.Count() - 1);
}

}  // namespace
}  // namespace kx
