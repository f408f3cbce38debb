// Tests of the HTML tag parser: the attribute tokenizer, tag registration and events, table,
// form and link bookkeeping, whole-document scans of real and messy pages, and kxsoap html.
#include <kxsoap/html/kxHtmlParser.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

const std::string kDataDir = KX_TEST_DATA_DIR "/html/";

using kxtest::ReadFile;

// The attributes of a tag as "name=value@position", or "name" for one without value.
std::string DescribeAttributes(const TkxHtmlTag& Tag, bool WithPositions) {
  std::string out;
  for (int i = 0; i < Tag.AttributeCount(); ++i) {
    const TkxHtmlAttribute& a = *Tag.AttributeItems(i);
    EXPECT_EQ(a.Owner(), &Tag);
    if (i) out += WithPositions ? "|" : ",";
    out += a.Name();
    if (a.Position() != 0) {
      out += "=" + a.Value();
      if (WithPositions) out += "@" + std::to_string(a.Position());
    } else {
      EXPECT_EQ(a.Value(), "");
    }
  }
  return out;
}

// Every tag of a parse in order: text runs quoted, tags by name with [attributes].
std::string DescribeTags(const TkxHtmlParser& Parser) {
  std::string out;
  for (const TkxHtmlTag* t : Parser.Tags()) {
    if (!out.empty()) out += ' ';
    if (t->IsText()) {
      out += "\"" + t->Text() + "\"";
    } else {
      out += t->Name();
      if (t->AttributeCount()) out += "[" + DescribeAttributes(*t, false) + "]";
    }
  }
  return out;
}

// ---- Attribute tokenizer ----------------------------------------------------------------------

struct TTokenizerCase {
  const char* Edge;
  const char* Text;
  const char* Expected;  // "name=value@position|name" with the text starting at position 1
};

constexpr TTokenizerCase kTokenizerCases[] = {
    {"unquoted value, then a name without value", "a=b c", "a=b@3|c"},
    {"blank inside a double-quoted value", "a=\"x y\"", "a=x y@4"},
    {"blanks around = and a single-quoted value", "a = 'v' b", "a=v@6|b"},
    {"single quote inside double quotes", "a=\"it's\"", "a=it's@4"},
    {"double quote inside single quotes", "a='x\"y'", "a=x\"y@4"},
    {"empty quoted value, found at its closing quote", "a=\"\" b", "a=@4|b"},
    {"names without value", "a  b\tc", "a|b|c"},
    {"leading blanks", "   a", "a"},
    {"= inside an unquoted value", "a=b=c", "a=b=c@3"},
    {"quoted values without blanks between", "a=\"x\"b=\"y\"", "a=x@4|b=y@9"},
    {"quote inside an unquoted value opens a quoted part", "a=x\"y z\"", "a=xy z@3"},
    {"= without a name", "=b", "b"},
    {"name and = at the end", "a=", ""},
    {"blank after =", "a= b", "a=b@4"},
    {"unterminated quoted value", "a=\"open", "a=open@4"},
    {"quote after no = drops the name", "\"x\" a", "a"},
    {"name before a quoted text without =", "a \"x\"", ""},
    {"name and = at the end after a name", "a b=", "a"},
    {"second quoted text after a value", "a=x \"y\"", "a=x@3"},
    {"line breaks are white space", "a=1\r\nb=2", "a=1@3|b=2@8"},
    {"URL with query", "href=/x?a=1&b=2 class=big", "href=/x?a=1&b=2@6|class=big@23"},
    {"white space only", " \t ", ""},
};

TEST(HtmlAttributeTokenizer, FollowsTheTable) {
  for (const auto& c : kTokenizerCases) {
    SCOPED_TRACE(c.Edge);
    TkxHtmlParser parser;
    TkxHtmlTag tag("x", "x", nullptr, parser);
    int events = 0;
    parser.OnParseAttribute = [&](TkxHtmlParser& Sender, TkxHtmlTag& ATag,
                                  TkxHtmlAttribute& Attribute) {
      EXPECT_EQ(&Sender, &parser);
      EXPECT_EQ(&ATag, &tag);
      EXPECT_EQ(&Attribute, tag.AttributeItems(events));
      ++events;
    };
    parser.ParseAttributes(tag, c.Text, 1);
    EXPECT_EQ(DescribeAttributes(tag, true), c.Expected) << "text: " << c.Text;
    EXPECT_EQ(events, tag.AttributeCount());
  }
}

TEST(HtmlAttributeTokenizer, DoctypeGetsNoAttributes) {
  TkxHtmlParser parser;
  for (const char* text : {"!DOCTYPE html PUBLIC \"-//W3C//DTD\"", "!doctype html"}) {
    TkxHtmlTag* tag = parser.ParseTag(text, nullptr, 0, 2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->AttributeCount(), 0) << text;
  }
  EXPECT_EQ(parser.ParseTag("", nullptr, 0, 2), nullptr);
  EXPECT_EQ(parser.Tags().Count(), 2);
}

TEST(HtmlAttributeTokenizer, PositionsPointIntoTheDocument) {
  const std::string page = "<p>\n<input\ttype=text name=\"user\" checked value='a b'>";
  TkxHtmlParser parser;
  parser.Parse(page);
  const TkxHtmlTag& input = *parser.Tags().Items(1);
  EXPECT_EQ(input.Source(), "inputtype=text name=\"user\" checked value='a b'");
  EXPECT_EQ(page.substr(static_cast<size_t>(input.Position()) - 1, 5), "input");
  ASSERT_EQ(input.AttributeCount(), 4);
  for (int i = 0; i < input.AttributeCount(); ++i) {
    const TkxHtmlAttribute& a = *input.AttributeItems(i);
    if (a.Position() == 0) {
      EXPECT_EQ(a.Name(), "checked");
      continue;
    }
    EXPECT_EQ(page.substr(static_cast<size_t>(a.Position()) - 1, a.Value().size()), a.Value())
        << a.Name();
  }
}

// ---- Tags, registration and events --------------------------------------------------------------

// Records every event of a parser as one line each.
struct TEventLog {
  std::vector<std::string> Lines;

  static std::string Name(const TkxHtmlTag& Tag) {
    return Tag.IsText() ? "\"" + Tag.Text() + "\"" : Tag.Name();
  }

  explicit TEventLog(TkxHtmlParser& P) {
    P.OnParseTag = [this](TkxHtmlParser&, TkxHtmlTag& T) { Lines.push_back("tag " + Name(T)); };
    P.OnParseAttribute = [this](TkxHtmlParser&, TkxHtmlTag& T, TkxHtmlAttribute& A) {
      Lines.push_back("attribute " + T.Name() + " " + A.Name());
    };
    P.OnParseForm = [this](TkxHtmlParser&, TkxHtmlForm& F) { Lines.push_back("form " + F.Name()); };
    P.OnParseLink = [this](TkxHtmlParser&, TkxHtmlLink& L) {
      Lines.push_back("link " + L.AttributeValue("href"));
    };
    P.OnParseFrame = [this](TkxHtmlParser&, TkxHtmlFrame& F) {
      Lines.push_back("frame " + F.Name());
    };
    P.OnParseImage = [this](TkxHtmlParser&, TkxHtmlImage& I) {
      Lines.push_back("image " + I.AttributeValue("src"));
    };
    P.OnParseFormControl = [this](TkxHtmlParser&, TkxHtmlForm& F, TkxHtmlTag& C) {
      Lines.push_back("control " + F.AttributeValue("id") + " " + C.AttributeValue("name"));
    };
    P.OnParseTable = [this](TkxHtmlParser&, TkxHtmlTable& T) {
      Lines.push_back("table " + T.AttributeValue("id"));
    };
    P.OnParseTableRow = [this](TkxHtmlParser&, TkxHtmlTable& T, TkxHtmlTableRow& R) {
      Lines.push_back("row " + T.AttributeValue("id") + " " + std::to_string(T.Rows().Count()) +
                      " " + R.Name());
    };
    P.OnParseTableCell = [this](TkxHtmlParser&, TkxHtmlTable& T, TkxHtmlTableRow& R,
                                TkxHtmlTableCell& C) {
      Lines.push_back("cell " + T.AttributeValue("id") + " " + std::to_string(R.Cells().Count()) +
                      " " + C.Name());
    };
    P.OnParseTableCellTag = [this](TkxHtmlParser&, TkxHtmlTable& T, TkxHtmlTableRow&,
                                   TkxHtmlTableCell& C, TkxHtmlTag& Tag) {
      Lines.push_back("in cell " + T.AttributeValue("id") + " " + C.AttributeValue("id") + " " +
                      Name(Tag));
    };
    P.OnParseMetaTag = [this](TkxHtmlParser&, TkxHtmlMetaTag& M) {
      Lines.push_back("meta " + M.AttributeValue("name"));
    };
  }
};

TEST(HtmlTags, RegisterAttributesTagEventThenOwnEvent) {
  TkxHtmlParser parser;
  TEventLog log(parser);
  TkxHtmlTag* form = parser.ParseTag("form id=f", nullptr, 0, 2);
  parser.ParseTag("input name=a", form, 10, 12);
  parser.ParseTag("INPUT name=b", nullptr, 20, 22);  // no enclosing form
  parser.ParseTag("img src=i.png", form, 30, 32);
  parser.ParseTag("meta name=m", nullptr, 40, 42);
  parser.ParseTag("iframe", nullptr, 50, 52);
  const std::vector<std::string> expected = {
      "attribute form id",
      "tag form",
      "form form",
      "attribute input name",
      "tag input",
      "control f a",
      "attribute INPUT name",
      "tag INPUT",
      "attribute img src",
      "tag img",
      "image i.png",
      "attribute meta name",
      "tag meta",
      "meta m",
      "tag iframe",
      "frame iframe",
  };
  EXPECT_EQ(log.Lines, expected);
  ASSERT_EQ(parser.Forms().Count(), 1);
  ASSERT_EQ(parser.Forms().Items(0)->Controls().Count(), 1);
  EXPECT_EQ(parser.Forms().Items(0)->Controls().Items(0)->AttributeValue("name"), "a");
  EXPECT_EQ(parser.Images().Count(), 1);
  EXPECT_EQ(parser.MetaTags().Count(), 1);
  EXPECT_EQ(parser.Frames().Count(), 1);
  EXPECT_EQ(form->Position(), 2);
  // Tags are chained in the order they were made.
  int count = 0;
  for (const TkxHtmlTag* t = parser.Tags().Items(0); t; t = t->NextTag()) ++count;
  EXPECT_EQ(count, parser.Tags().Count());
}

TEST(HtmlTags, ControlsFindTheFormThroughTheirOwners) {
  TkxHtmlParser parser;
  TkxHtmlTag* form = parser.ParseTag("form id=outer", nullptr, 0, 2);
  TkxHtmlTag* div = parser.ParseTag("div", form, 0, 2);
  TkxHtmlTag* select = parser.ParseTag("select name=s", div, 0, 2);
  TkxHtmlTag* area = parser.ParseTag("textarea name=t", select, 0, 2);
  parser.ParseTag("button name=b", div, 0, 2);  // not a control of the form list
  const TkxHtmlTagList& controls = static_cast<TkxHtmlForm*>(form)->Controls();
  ASSERT_EQ(controls.Count(), 2);
  EXPECT_EQ(controls.Items(0), select);
  EXPECT_EQ(controls.Items(1), area);
}

TEST(HtmlTags, TableRowsCellsAndCellContent) {
  TkxHtmlParser parser;
  TEventLog log(parser);
  parser.ParseTag("tr", nullptr, 0, 2);  // no table: goes nowhere, reports nothing of its own
  TkxHtmlTag* outer = parser.ParseTag("table id=o", nullptr, 0, 2);
  parser.ParseTag("td id=early", outer, 0, 2);  // a table without a row: no cell
  TkxHtmlTag* row = parser.ParseTag("tr", outer, 0, 2);
  TkxHtmlTag* cell = parser.ParseTag("td id=c1", row, 0, 2);
  parser.ParseTag("b", cell, 0, 2);
  parser.CreateTextTag("Hi", cell, 7);
  TkxHtmlTag* inner = parser.ParseTag("table id=i", cell, 0, 2);
  parser.ParseTag("tr", inner, 0, 2);
  const std::vector<std::string> expected = {
      "tag tr",
      "attribute table id",
      "tag table",
      "table o",
      "attribute td id",
      "tag td",
      "tag tr",
      "row o 1 tr",
      "attribute td id",
      "tag td",
      "cell o 1 td",
      "tag b",
      "in cell o c1 b",
      "tag \"Hi\"",
      "in cell o c1 \"Hi\"",
      // The nested table is reported in the outer table's cell it stands in.
      "attribute table id",
      "tag table",
      "table i",
      "in cell o c1 table",
      "tag tr",
      "row i 1 tr",
  };
  EXPECT_EQ(log.Lines, expected);
  const auto& tables = parser.Tables();
  ASSERT_EQ(tables.Count(), 2);
  EXPECT_EQ(tables.Items(0)->Rows().Count(), 1);
  const TkxHtmlTableCell& c1 = *tables.Items(0)->Rows().Items(0)->Cells().Items(0);
  ASSERT_EQ(c1.Tags().Count(), 3);
  EXPECT_EQ(c1.Tags().Items(2), inner);
  EXPECT_TRUE(c1.Tags().Items(1)->IsText());
  EXPECT_EQ(c1.Tags().Items(1)->Position(), 7);
  ASSERT_EQ(parser.OpenTables().size(), 2u);
  EXPECT_EQ(parser.OpenTables().back(), inner);
}

TEST(HtmlTags, OpenLinkCollectsWhatFollows) {
  TkxHtmlParser parser;
  TkxHtmlTag* link = parser.ParseTag("a href=x", nullptr, 0, 2);
  EXPECT_EQ(parser.OpenLink(), link);
  parser.ParseTag("img src=y", link, 0, 2);
  parser.CreateTextTag("go", link, 1);
  TkxHtmlTag* second = parser.ParseTag("A HREF=z", link, 0, 2);
  const TkxHtmlTagList& tags = static_cast<TkxHtmlLink*>(link)->Tags();
  ASSERT_EQ(tags.Count(), 3);  // the second link ends the first's list
  EXPECT_EQ(tags.Items(2), second);
  EXPECT_EQ(parser.OpenLink(), second);
  EXPECT_EQ(parser.Links().Count(), 2);
}

TEST(HtmlTags, ClearFreesTagsAndForgetsOpenTablesAndLink) {
  TkxHtmlParser parser;
  parser.Parse("<title>T</title><base href=b><table><tr><td>x");
  parser.ParseTag("table", nullptr, 0, 2);
  parser.ParseTag("a href=x", nullptr, 0, 2);
  ASSERT_FALSE(parser.OpenTables().empty());
  parser.Clear();
  EXPECT_EQ(parser.Tags().Count(), 0);
  EXPECT_EQ(parser.Tables().Count(), 0);
  EXPECT_EQ(parser.Links().Count(), 0);
  // Both would point at freed tags: the next tags must not reach them.
  EXPECT_TRUE(parser.OpenTables().empty());
  EXPECT_EQ(parser.OpenLink(), nullptr);
  EXPECT_EQ(parser.Title(), "");
  EXPECT_EQ(parser.BaseUrl(), "");
  EXPECT_EQ(parser.Source(), "");
  parser.ParseTag("tr", nullptr, 0, 2);
  parser.CreateTextTag("after", nullptr, 1);
  EXPECT_EQ(parser.Tags().Count(), 2);
}

TEST(HtmlTags, ListsCheckOwnershipClassAndIndex) {
  TkxHtmlParser parser;
  TkxHtmlTagList borrowed(false);
  TkxHtmlTagList owning(true);
  TkxHtmlFormList forms;
  TkxHtmlTag* plain = parser.ParseTag("div", nullptr, 0, 2);
  EXPECT_THROW(owning.Add(plain), EInvalidOperation);
  EXPECT_THROW(borrowed.Add(std::make_unique<TkxHtmlTag>("p", "p", nullptr, parser)),
               EInvalidOperation);
  EXPECT_THROW(forms.Add(plain), EInvalidOperation);
  EXPECT_THROW(borrowed.Add(static_cast<TkxHtmlTag*>(nullptr)), EInvalidOperation);
  EXPECT_EQ(forms.Last(), nullptr);
  borrowed.Add(plain);
  TkxHtmlTag* own = owning.Add(std::make_unique<TkxHtmlForm>("form", "form", nullptr, parser));
  forms.Add(own);
  EXPECT_EQ(forms.Items(0), own);
  EXPECT_EQ(owning.Last(), own);
  EXPECT_THROW(forms.Items(1), EListError);
  EXPECT_THROW(borrowed.Items(-1), EListError);
  EXPECT_THROW(plain->AttributeItems(0), EListError);
  forms.Clear();
  owning.Clear();
  EXPECT_EQ(owning.Count(), 0);
  EXPECT_EQ(borrowed.Count(), 1);  // a borrowing list leaves the tag to its owner
}

// ---- Whole-document scans ------------------------------------------------------------------

TEST(HtmlScan, RealisticPage) {
  TkxHtmlParser parser;
  parser.SetParseMethod(pmAll);
  std::vector<std::string> cellTags;
  parser.OnParseTableCellTag = [&](TkxHtmlParser&, TkxHtmlTable& T, TkxHtmlTableRow&,
                                   TkxHtmlTableCell&, TkxHtmlTag& Tag) {
    if (T.AttributeValue("id") == "prices")
      cellTags.push_back(Tag.IsText() ? Trim(Tag.Text()) : Tag.Name());
  };
  parser.ParseFile(kDataDir + "shop.html");

  EXPECT_EQ(parser.Title(), "Corner Shop &amp; Caf&eacute;");
  EXPECT_EQ(parser.BaseUrl(), "http://shop.example/");
  EXPECT_EQ(parser.Source(), ReadFile(kDataDir + "shop.html"));
  EXPECT_NE(parser.Text().find("Prices include VAT"), std::string::npos);
  EXPECT_EQ(parser.Text().find("document.write"), std::string::npos);  // script is not text
  EXPECT_EQ(parser.Text().find("hidden"), std::string::npos);          // nor a comment

  ASSERT_EQ(parser.MetaTags().Count(), 3);
  EXPECT_EQ(parser.MetaTags().Items(0)->AttributeValue("charset"), "utf-8");
  EXPECT_EQ(parser.MetaTags().Items(2)->AttributeValue("content"), "300; url=/index.html");

  // The form in the script and the input after the form are not controls.
  ASSERT_EQ(parser.Forms().Count(), 1);
  const TkxHtmlForm& form = *parser.Forms().Items(0);
  EXPECT_EQ(form.AttributeValue("action"), "/login");
  std::vector<std::string> controls;
  for (const TkxHtmlTag* c : form.Controls())
    controls.push_back(c->Name() + ":" + c->AttributeValue("name"));
  EXPECT_EQ(controls, (std::vector<std::string>{"input:user", "input:pass", "select:lang",
                                                "textarea:note", "input:"}));
  EXPECT_EQ(form.Owner()->Name(), "td");
  const TkxHtmlTag* textarea = form.Controls().Items(3);
  ASSERT_NE(textarea->NextTag(), nullptr);
  EXPECT_EQ(textarea->NextTag()->Text(), "<b>not a tag</b>");

  ASSERT_EQ(parser.Links().Count(), 3);  // the one in the comment is skipped
  const TkxHtmlLink& home = *parser.Links().Items(0);
  ASSERT_EQ(home.Tags().Count(), 1);
  EXPECT_EQ(home.Tags().Items(0), parser.Images().Items(0));
  EXPECT_EQ(parser.Links().Items(2)->AttributeValue("href"), "/contact.html?x=1&y=2");
  ASSERT_EQ(parser.Images().Count(), 1);
  EXPECT_EQ(parser.Images().Items(0)->AttributeValue("width"), "120");
  ASSERT_EQ(parser.Frames().Count(), 1);
  EXPECT_EQ(parser.Frames().Items(0)->AttributeValue("name"), "ads");

  // The "<table>" in the style sheet and the script make no table.
  ASSERT_EQ(parser.Tables().Count(), 2);
  const TkxHtmlTable& layout = *parser.Tables().Items(0);
  const TkxHtmlTable& prices = *parser.Tables().Items(1);
  ASSERT_EQ(layout.Rows().Count(), 1);
  ASSERT_EQ(layout.Rows().Items(0)->Cells().Count(), 2);
  const TkxHtmlTableCell& right = *layout.Rows().Items(0)->Cells().Items(1);
  EXPECT_NE(std::find(right.Tags().begin(), right.Tags().end(), &prices), right.Tags().end());
  EXPECT_NE(std::find(right.Tags().begin(), right.Tags().end(), &form), right.Tags().end());
  ASSERT_EQ(prices.Rows().Count(), 3);
  for (const TkxHtmlTableRow* r :
       {prices.Rows().Items(0), prices.Rows().Items(1), prices.Rows().Items(2)}) {
    EXPECT_EQ(r->Cells().Count(), 2);
    EXPECT_EQ(r->Owner(), &prices);  // a new row ends the open row
  }
  EXPECT_EQ(prices.Rows().Items(1)->Cells().Items(1)->Owner(), prices.Rows().Items(1));
  EXPECT_EQ(cellTags, (std::vector<std::string>{"Item", "Price", "Tea", "1.50", "Cake", "2.80"}));
  EXPECT_TRUE(parser.OpenTables().empty());
  EXPECT_EQ(parser.OpenLink(), nullptr);
}

TEST(HtmlScan, FramesetPageInUpperCase) {
  TkxHtmlParser parser;
  parser.SetParseMethod(pmAll);
  parser.ParseFile(kDataDir + "frames.html");
  EXPECT_EQ(parser.Title(), "Frames");
  ASSERT_EQ(parser.Frames().Count(), 2);
  EXPECT_EQ(DescribeAttributes(*parser.Frames().Items(0), false),
            "SRC=menu.html,NAME=menu,NORESIZE");
  EXPECT_EQ(parser.Frames().Items(1)->Owner()->Name(), "FRAMESET");  // a frame owns nothing
  ASSERT_EQ(parser.MetaTags().Count(), 1);
  EXPECT_EQ(parser.MetaTags().Items(0)->AttributeValue("http-equiv"), "Content-Type");
  ASSERT_EQ(parser.Links().Count(), 1);
  ASSERT_EQ(parser.Links().Items(0)->Tags().Count(), 1);
  EXPECT_EQ(parser.Links().Items(0)->Tags().Items(0)->Text(), "No frames");
}

struct TMethodCase {
  TkxHtmlParseMethod Method;
  bool Closing;
  const char* Expected;
};

TEST(HtmlScan, ParseMethodAndClosingTags) {
  const std::string page = "<p class=x>Hello <b>World</b></p>\n<a href=y>Go</a>";
  constexpr TMethodCase cases[] = {
      {pmTagsOnly, false, "p[class=x] b a[href=y]"},
      {pmAll, false, "p[class=x] \"Hello \" b \"World\" a[href=y] \"Go\""},
      {pmTextOnly, false, "\"Hello \" \"World\" \"Go\""},
      {pmAll, true, "p[class=x] \"Hello \" b \"World\" /b /p a[href=y] \"Go\" /a"},
      {pmTextOnly, true, "\"Hello \" \"World\" \"Go\""},
  };
  for (const auto& c : cases) {
    TkxHtmlParser parser;
    parser.SetParseMethod(c.Method);
    parser.SetIncludeClosingTags(c.Closing);
    parser.Parse(page);
    EXPECT_EQ(DescribeTags(parser), c.Expected) << c.Method << " " << c.Closing;
    EXPECT_EQ(parser.Text(), "Hello World\nGo");
  }
  TkxHtmlParser parser;
  parser.SetParseMethod(pmAll);
  parser.SetIncludeClosingTags(true);
  parser.Parse(page);
  // "</a>" ends the link before its closing tag is made; "World" is owned by "b".
  EXPECT_EQ(parser.Links().Items(0)->Tags().Count(), 1);
  EXPECT_EQ(parser.Tags().Items(3)->Owner()->Name(), "b");
  EXPECT_EQ(parser.Tags().Items(4)->Owner()->Name(), "p");  // "/b" after "b" is closed
}

struct TMessyCase {
  const char* Edge;
  const char* Page;
  const char* Expected;
};

constexpr TMessyCase kMessyCases[] = {
    {"stray < in text", "a < b, 1<2", "\"a < b, 1<2\""},
    {"< before a letter but no >", "x<y and more", "\"x<y and more\""},
    {"unclosed tags", "<div><p>text<b>bold", "div p \"text\" b \"bold\""},
    {"unquoted attributes", "<a href=/x?a=1&b=2 class=big>go</a>",
     "a[href=/x?a=1&b=2,class=big] \"go\""},
    {"> inside a quoted value", "<a title='x>y' onclick=\"f(a>b)\">t</a>",
     "a[title=x>y,onclick=f(a>b)] \"t\""},
    {"quote that never closes", "<a href=\"x>t</a>", "a[href=x] \"t\""},
    {"end of document inside a tag", "<p>ok<div class=\"a", "p \"ok<div class=\"a\""},
    {"script content is one text run", "<script>if (a<b) x='<table>';</script><p>",
     "script \"if (a<b) x='<table>';\" p"},
    {"script closing tag in capitals", "<SCRIPT>a</scriptx>b</SCRIPT >c",
     "SCRIPT \"a</scriptx>b\" \"c\""},
    {"unclosed script", "<script>var a = \"<b>\";", "script \"var a = \"<b>\";\""},
    {"style content", "<style>td>a{}</style>x", "style \"td>a{}\" \"x\""},
    {"comment with tags inside", "a<!-- <b>x</b> -->b", "\"a\" \"b\""},
    {"unclosed comment", "a<!-- <b>x</b>", "\"a\""},
    {"empty and odd brackets", "<>< ></><!><?php echo 1 ?>", "\"<>< ></>\" ! ?php[echo,1]"},
    {"stray closing tags", "</table></tr></a>x", "\"x\""},
    {"cell without a table", "<td>x</td>", "td \"x\""},
    {"self-closing forms", "<br/><img src=\"a\"/><img src=b /><a href=x/>y</a>",
     "br img[src=a] img[src=b] a[href=x/] \"y\""},
    {"doctype and processing instruction", "<?xml version=\"1.0\"?><!DOCTYPE html><p>",
     "?xml[version=1.0] !DOCTYPE p"},
    {"tabs and line breaks inside a tag", "<a\r\n\thref=x\n>y</a>", "a[href=x] \"y\""},
};

TEST(HtmlScan, MessyPagesGiveSensibleTags) {
  for (const auto& c : kMessyCases) {
    SCOPED_TRACE(c.Edge);
    TkxHtmlParser parser;
    parser.SetParseMethod(pmAll);
    parser.Parse(c.Page);
    EXPECT_EQ(DescribeTags(parser), c.Expected) << c.Page;
    EXPECT_TRUE(parser.OpenTables().empty());
  }
  TkxHtmlParser parser;
  parser.SetParseMethod(pmAll);
  parser.Parse(std::string("a\0<b\0>c", 7));
  EXPECT_EQ(parser.Tags().Count(), 3);
  EXPECT_EQ(parser.Tags().Items(1)->Name(), std::string("b\0", 2));
}

TEST(HtmlScan, UnclosedTablesRowsAndCells) {
  TkxHtmlParser parser;
  parser.SetParseMethod(pmAll);
  parser.Parse(
      "<TABLE id=a><TR><TD>1<TD>2<TR><TD>3<table id=b><tr><td>4</table>5</TABLE><tr><td>6");
  ASSERT_EQ(parser.Tables().Count(), 2);
  const TkxHtmlTable& a = *parser.Tables().Items(0);
  ASSERT_EQ(a.Rows().Count(), 2);
  EXPECT_EQ(a.Rows().Items(0)->Cells().Count(), 2);
  EXPECT_EQ(a.Rows().Items(1)->Cells().Count(), 1);
  const TkxHtmlTableCell& third = *a.Rows().Items(1)->Cells().Items(0);
  // "5" follows the inner table's end and belongs to the outer cell again.
  ASSERT_EQ(third.Tags().Count(), 3);
  EXPECT_EQ(third.Tags().Items(2)->Text(), "5");
  EXPECT_EQ(third.Tags().Items(2)->Owner(), &third);
  EXPECT_EQ(parser.Tables().Items(1)->Rows().Count(), 1);
  // The row after both tables ended has no table to go to.
  EXPECT_EQ(parser.Tags().Last()->Text(), "6");
  EXPECT_EQ(parser.Tags().Last()->Owner()->Name(), "td");
}

TEST(HtmlScan, DeepNestingIsBounded) {
  std::string page;
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) page += "<div><form>";
  page += "<input name=x>";
  TkxHtmlParser parser;
  parser.Parse(page);
  const TkxHtmlTag* input = parser.Tags().Last();
  int chain = 0;
  for (const TkxHtmlTag* t = input->Owner(); t; t = t->Owner()) ++chain;
  EXPECT_LE(chain, TkxHtmlParser::MaxOpenDepth);
  ASSERT_EQ(parser.Forms().Count(), depth);
  int withControls = 0;
  for (const TkxHtmlForm* f : parser.Forms()) withControls += f->Controls().Count();
  EXPECT_EQ(withControls, 1);

  // Tables nested deeper than elements are kept open still get their rows and close in order.
  const int tables = 2000;
  std::string nested;
  for (int i = 0; i < tables; ++i) nested += "<table><tr><td>";
  for (int i = 0; i < tables; ++i) nested += "</td></tr></table>";
  nested += "<tr><td>after";
  parser.SetParseMethod(pmAll);
  parser.Parse(nested);
  ASSERT_EQ(parser.Tables().Count(), tables);
  for (const TkxHtmlTable* t : parser.Tables()) ASSERT_EQ(t->Rows().Count(), 1);
  for (int i = 0; i + 1 < tables; ++i) {
    const TkxHtmlTableCell& cell = *parser.Tables().Items(i)->Rows().Items(0)->Cells().Items(0);
    ASSERT_EQ(cell.Tags().Count(), 1) << i;
    EXPECT_EQ(cell.Tags().Items(0), parser.Tables().Items(i + 1));
  }
}

TEST(HtmlScan, PathologicalPagesFinish) {
  // Each of these makes a naive scanner search to the end of the document again for every tag.
  const std::vector<std::string> patterns = {
      "<a x=\">\"", "<a x=\"'>", "<a ", "<a x='", "<", "</a>", "<!--", "<script>", "<td><tr>",
  };
  for (const std::string& unit : patterns) {
    std::string page;
    while (page.size() < 300000) page += unit;
    TkxHtmlParser parser;
    parser.SetParseMethod(pmAll);
    parser.SetIncludeClosingTags(true);
    parser.Parse(page);
    EXPECT_EQ(parser.Source().size(), page.size()) << unit;
  }
}

TEST(HtmlScan, EventHandlersCannotRestartOrClearAScan) {
  TkxHtmlParser parser;
  parser.OnParseTag = [](TkxHtmlParser& P, TkxHtmlTag&) { P.Parse("<b>"); };
  EXPECT_THROW(parser.Parse("<table><tr><td><a href=x>"), EInvalidOperation);
  EXPECT_TRUE(parser.OpenTables().empty());
  EXPECT_EQ(parser.OpenLink(), nullptr);
  parser.OnParseTag = [](TkxHtmlParser& P, TkxHtmlTag&) { P.Clear(); };
  EXPECT_THROW(parser.Parse("<p>"), EInvalidOperation);
  parser.OnParseTag = nullptr;
  parser.Parse("<p><i>");
  EXPECT_EQ(parser.Tags().Count(), 2);
  parser.Parse(parser.Source());  // its own source, taken before Clear empties it
  EXPECT_EQ(parser.Tags().Count(), 2);
}

TEST(HtmlScan, ParseStreamFromItsPosition) {
  TStringStream stream("skip<p>x");
  stream.SetPosition(4);
  TkxHtmlParser parser;
  parser.ParseStream(stream);
  EXPECT_EQ(parser.Source(), "<p>x");
  EXPECT_THROW(parser.ParseFile(kDataDir + "no-such-page.html"), EFOpenError);
  // A pipe has no size: the whole page arrives.
  std::string page = "<html>";
  while (page.size() < 200000) page += "<a href=\"#\">link</a>";
  const kxtest::TPipeFile pipe(page);
  TFileStream piped(pipe.Path(), fmOpenRead);
  parser.ParseStream(piped);
  EXPECT_EQ(parser.Source(), page);
}

TEST(HtmlScan, OverriddenCommentDelimitersAndEmptyTags) {
  class TMyParser : public TkxHtmlParser {
   public:
    TMyParser() {
      EmptyTagNames().Clear();
      FillEmptyTagNames(EmptyTagNames());
    }
    void GetCommentDelimiters(TStringList& Starts, TStringList& Ends) override {
      TkxHtmlParser::GetCommentDelimiters(Starts, Ends);
      Starts.Add("{{");
      Ends.Add("}}");
    }
    void FillEmptyTagNames(TStringList& Names) override {
      TkxHtmlParser::FillEmptyTagNames(Names);
      Names.Add("META");
    }
  };
  TMyParser parser;
  parser.SetParseMethod(pmAll);
  parser.Parse("<meta name=a><p>x{{ <b>y</b> }}z<!--c-->w");
  EXPECT_EQ(DescribeTags(parser), "meta[name=a] p \"x\" \"z\" \"w\"");
  EXPECT_EQ(parser.Tags().Items(1)->Owner(), nullptr);  // meta owns nothing here
  EXPECT_EQ(parser.Tags().Items(2)->Owner()->Name(), "p");
}

TEST(HtmlParser, PersistsItsProperties) {
  TkxHtmlParser parser;
  EXPECT_EQ(parser.ParseMethod(), pmTagsOnly);
  EXPECT_FALSE(parser.IncludeClosingTags());
  EXPECT_EQ(WriteObjectProperties(parser), "");
  parser.SetParseMethod(pmTextOnly);
  parser.SetIncludeClosingTags(true);
  const std::string stored = WriteObjectProperties(parser);
  EXPECT_NE(stored.find("ParseMethod = pmTextOnly"), std::string::npos) << stored;
  TkxHtmlParser back;
  ReadObjectProperties(stored, back);
  EXPECT_EQ(back.ParseMethod(), pmTextOnly);
  EXPECT_TRUE(back.IncludeClosingTags());
  EXPECT_THROW(ReadObjectProperties("ParseMethod = pmBogus", back), EReadError);
}

// ---- kxsoap html ------------------------------------------------------------------------------

struct TRun {
  int ExitCode;
  std::string Out;
  std::string Err;
};

TRun RunCli(const std::string& Args, const std::string& Input = std::string()) {
  kxtest::TCommandResult r = kxtest::RunShell(kxtest::KxsoapTool() + " " + Args, {.Input = Input});
  return TRun{r.ExitCode, std::move(r.Output), std::move(r.Error)};
}

TEST(HtmlCli, ListsThePage) {
  const TRun run = RunCli("html " + kDataDir + "shop.html");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, ReadFile(kDataDir + "shop.expected.txt"));
  const TRun piped = RunCli("html -", ReadFile(kDataDir + "frames.html"));
  ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_EQ(piped.Out, ReadFile(kDataDir + "frames.expected.txt"));
}

TEST(HtmlCli, ErrorsAndHelp) {
  const TRun missing = RunCli("html " + kDataDir + "no-such-page.html");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("no-such-page.html"), std::string::npos) << missing.Err;
  EXPECT_EQ(RunCli("html").ExitCode, 2);
  EXPECT_EQ(RunCli("html a b").ExitCode, 2);
  EXPECT_EQ(RunCli("html --bogus x").ExitCode, 2);
  const TRun help = RunCli("html --help");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("table N parent=P"), std::string::npos);
  const TRun quoted = RunCli("html -", "<a href='say \"hi\"\\'>x\ty</a>");
  EXPECT_EQ(quoted.Out,
            "link 1 href=\"say \\\"hi\\\"\\\\\" text=\"x y\"\n"
            "summary forms=0 links=1 images=0 frames=0 meta=0 tables=0\n");
}

}  // namespace
}  // namespace kx
