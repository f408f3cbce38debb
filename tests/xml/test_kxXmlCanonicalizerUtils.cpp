// The canonicalization support: namespace symbol table levels, attribute order, prefix lists,
// the relative-namespace test, the UTF-8 writer and the escaping output routines.
#include <kxsoap/xml/kxXmlCanonicalizerBase.h>
#include <kxsoap/xml/kxXmlCanonicalizerUtils.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

std::string AsString(const TkxCanonicalOutput& Out) { return std::string(Out.View()); }

// The declarations of a small document, as handles, by qualified name.
class SymbTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDoc.loadXML("<r xmlns:p=\"urn:1\" xmlns=\"urn:d\"><e xmlns:p=\"urn:2\"/></r>"));
    FP1 = FDoc.documentElement().getAttributeNode("xmlns:p");
    FDefault = FDoc.documentElement().getAttributeNode("xmlns");
    FP2 = IXMLDOMElement(FDoc.documentElement().firstChild()).getAttributeNode("xmlns:p");
    ASSERT_TRUE(FP1 && FDefault && FP2);
  }
  IXMLDOMDocument FDoc = IXMLDOMDocument::Create();
  IXMLDOMAttribute FP1, FDefault, FP2;
  TkxNameSpaceSymbTable FTable;
};

TEST_F(SymbTableTest, FreshTableCountsTheEmptyDefaultNamespaceAsWritten) {
  EXPECT_FALSE(FTable.RenderPrefix("xmlns"));
  EXPECT_FALSE(FTable.FindUnrenderedDeclaration("xmlns"));
  const TkxNameSpaceSymbEntry* entry = FTable.Symbols().Get("xmlns");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->Rendered());
  EXPECT_EQ(entry->Uri(), "");
  EXPECT_FALSE(FTable.RenderPrefix("p"));  // no binding: none, no failure
}

TEST_F(SymbTableTest, DeclareTwiceWithTheSameUriChangesNothing) {
  FTable.EnterLevel();
  EXPECT_TRUE(FTable.DeclarePrefix("p", "urn:1", FP1));
  EXPECT_FALSE(FTable.DeclarePrefix("p", "urn:1", FP2));
  EXPECT_EQ(FTable.FindUnrenderedDeclaration("p"), FP1);
  EXPECT_TRUE(FTable.DeclarePrefix("p", "urn:2", FP2));
  EXPECT_EQ(FTable.FindUnrenderedDeclaration("p"), FP2);
}

TEST_F(SymbTableTest, RenderingIsUndoneWhenTheLevelIsLeft) {
  FTable.DeclarePrefix("p", "urn:1", FP1);
  FTable.EnterLevel();
  EXPECT_EQ(FTable.RenderPrefix("p"), FP1);
  EXPECT_FALSE(FTable.RenderPrefix("p"));  // a second use finds it written
  EXPECT_FALSE(FTable.FindUnrenderedDeclaration("p"));
  FTable.EnterLevel();  // a nested level that changes nothing sees it written too
  EXPECT_FALSE(FTable.RenderPrefix("p"));
  FTable.LeaveLevel();
  FTable.LeaveLevel();
  EXPECT_EQ(FTable.FindUnrenderedDeclaration("p"), FP1);  // the next sibling writes it again
}

TEST_F(SymbTableTest, BindingWrittenByAnEnclosingElementIsNotRepeated) {
  FTable.EnterLevel();
  FTable.DeclarePrefix("p", "urn:1", FP1);
  ASSERT_EQ(FTable.RenderPrefix("p"), FP1);
  FTable.EnterLevel();
  EXPECT_TRUE(FTable.DeclarePrefix("p", "urn:2", FP2));  // rebound below, not used there
  FTable.EnterLevel();
  EXPECT_TRUE(FTable.DeclarePrefix("p", "urn:1", FP1));  // back to what the output has
  EXPECT_FALSE(FTable.RenderPrefix("p"));
  EXPECT_TRUE(FTable.Symbols().Get("p")->Rendered());
  FTable.LeaveLevel();
  EXPECT_EQ(FTable.RenderPrefix("p"), FP2);  // the rebinding itself must be written
  FTable.LeaveLevel();
  FTable.LeaveLevel();
  EXPECT_EQ(FTable.Levels(), 0);
}

TEST_F(SymbTableTest, DeclareAndRender) {
  FTable.EnterLevel();
  EXPECT_EQ(FTable.DeclareAndRenderPrefix("p", "urn:1", FP1), FP1);
  EXPECT_FALSE(FTable.DeclareAndRenderPrefix("p", "urn:1", FP1));  // already written
  FTable.EnterLevel();
  FTable.DeclarePrefix("p", "urn:2", FP2);
  // Back to the binding the enclosing output wrote: recorded as written, nothing to write.
  EXPECT_FALSE(FTable.DeclareAndRenderPrefix("p", "urn:1", FP1));
  EXPECT_TRUE(FTable.Symbols().Get("p")->Rendered());
  FTable.LeaveLevel();
  EXPECT_EQ(FTable.Symbols().Get("p")->Uri(), "urn:1");
}

TEST_F(SymbTableTest, LevelsRestoreTheBindingsBeforeThem) {
  FTable.DeclarePrefix("p", "urn:1", FP1);  // before any level: the base map
  FTable.EnterLevel();
  FTable.DeclarePrefix("p", "urn:2", FP2);
  FTable.DeclarePrefix("xmlns", "urn:d", FDefault);
  FTable.EnterLevel();
  FTable.EnterLevel();
  FTable.DeclarePrefix("q", "urn:q", FP1);
  FTable.LeaveLevel();
  EXPECT_EQ(FTable.Symbols().Get("q"), nullptr);
  FTable.LeaveLevel();
  EXPECT_EQ(FTable.Symbols().Get("p")->Uri(), "urn:2");
  FTable.LeaveLevel();
  EXPECT_EQ(FTable.Symbols().Get("p")->Uri(), "urn:1");
  EXPECT_EQ(FTable.Symbols().Get("xmlns")->Uri(), "");
  FTable.LeaveLevel();  // no level open: nothing happens
  EXPECT_EQ(FTable.Symbols().Get("p")->Uri(), "urn:1");
}

TEST_F(SymbTableTest, EntryAndMapCopiesAreDeep) {
  TkxSymbMap map;
  map.Put("p", std::make_unique<TkxNameSpaceSymbEntry>("p", "urn:1", FP1, false, ""));
  map.Put("p",
          std::make_unique<TkxNameSpaceSymbEntry>("p", "urn:2", FP2, true, "urn:1"));  // replaces
  EXPECT_EQ(map.Count(), 1);
  TkxSymbMap copy;
  copy.Assign(map);
  copy.GetForChange("p")->SetUri("changed");
  EXPECT_EQ(map.Get("p")->Uri(), "urn:2");
  EXPECT_EQ(copy.Get("p")->Declaration(), FP2);  // the handle is shared
  EXPECT_TRUE(copy.Get("p")->Rendered());
  EXPECT_EQ(copy.Get("p")->LastRenderedUri(), "urn:1");
  EXPECT_THROW(copy.Assign(*copy.Get("p")), EConvertError);
}

// ---- attribute order

TEST(AttrCompare, CanonicalOrder) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  ASSERT_TRUE(
      doc.loadXML("<e xmlns:b=\"urn:a\" xmlns:a=\"urn:z\" xmlns=\"urn:d\" z=\"1\" Z=\"1\" a=\"2\" "
                  "b:y=\"3\" a:x=\"4\" b:a=\"5\" xml:lang=\"en\"/>"));
  IXMLDOMElement e = doc.documentElement();
  // Expected order: declarations (default first, then by prefix), unqualified attributes by
  // name (upper case before lower case), then by namespace URI and local name.
  const std::vector<std::string> order = {"xmlns", "xmlns:a",  "xmlns:b", "Z",   "a",
                                          "z",     "xml:lang", "b:a",     "b:y", "a:x"};
  TkxAttrCompare compare;
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t j = 0; j < order.size(); ++j) {
      const int c = compare.Compare(e.getAttributeNode(order[i]), e.getAttributeNode(order[j]));
      EXPECT_EQ(c < 0, i < j) << order[i] << " vs " << order[j];
      EXPECT_EQ(c == 0, i == j) << order[i] << " vs " << order[j];
    }
  }
}

// ---- prefix lists and namespace URIs

TEST(InclusiveNamespaces, ParsePrefixList) {
  TStringList list;
  TkxInclusiveNamespaces::ParsePrefixList("#default ds", list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "xmlns");
  EXPECT_EQ(list[1], "ds");
  TkxInclusiveNamespaces::ParsePrefixList(" a\tb\r\nc  #default", list);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[2], "c");
  EXPECT_EQ(list[3], "xmlns");
  TkxInclusiveNamespaces::ParsePrefixList("", list);  // empty: unchanged
  EXPECT_EQ(list.Count(), 4);
  TkxInclusiveNamespaces::ParsePrefixList("  ", list);  // only separators: cleared
  EXPECT_EQ(list.Count(), 0);
}

TEST(C14nHelper, RelativeNamespaces) {
  constexpr struct {
    const char* Uri;
    bool Relative;
  } cases[] = {
      {"", false},           {"urn:x", false},  {"http://a/b", false}, {"a:", false},
      {"x", true},           {"/path/x", true}, {":x", true},          {"../a", true},
      {"\xC3\xA9:x", false},  // the colon follows a two-byte first character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TkxC14nHelper::IsRelativeNamespace(c.Uri), c.Relative) << c.Uri;
    EXPECT_EQ(TkxC14nHelper::IsAbsoluteNamespace(c.Uri), !c.Relative) << c.Uri;
  }
}

// ---- UTF-8 writer and escaping

TEST(CanonicalizerUtfHelper, Utf16Text) {
  constexpr struct {
    const char16_t* Text;
    const char* Utf8;
  } cases[] = {
      {u"", ""},
      {u"a\u00E9", "a\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair: one four-byte sequence
      {u"x\xD800y", "x\xEF\xBF\xBDy"},      // a lone surrogate: U+FFFD
      {u"\xDC00", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    TkxCanonicalOutput out;
    TkxCanonicalizerUtfHelper::WriteUtf8(std::u16string_view(c.Text), out);
    EXPECT_EQ(AsString(out), c.Utf8);
  }
  TkxCanonicalOutput out;
  TkxCanonicalizerUtfHelper::WriteUtf8Char(U'\U0001F600', out);
  TkxCanonicalizerUtfHelper::WriteUtf8Char(U'\u00E9', out);
  EXPECT_EQ(AsString(out), "\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(CanonicalOutputRoutines, Escaping) {
  TkxCanonicalOutput out;
  TkxCanonicalizerBase::WriteAttribute("a", "\t\n\r\"&<>'\xC3\xA9", out);
  EXPECT_EQ(AsString(out), " a=\"&#x9;&#xA;&#xD;&quot;&amp;&lt;>'\xC3\xA9\"");
  out.Clear();
  TkxCanonicalizerBase::WriteText("\t\n\r\"&<>'\xC3\xA9", out);
  EXPECT_EQ(AsString(out), "\t\n&#xD;\"&amp;&lt;&gt;'\xC3\xA9");
  out.Clear();
  TkxCanonicalizerBase::WriteText("", out);
  EXPECT_EQ(out.Size(), 0u);
}

TEST(CanonicalOutputRoutines, CommentsAndProcessingInstructionsByPosition) {
  constexpr struct {
    int Position;
    const char* Comment;
    const char* Pi;
  } cases[] = {
      {dpBeforeDocumentElement, "<!--a\n&#xD;&<-->\n", "<?t d&#xD;&<?>\n"},
      {dpInsideDocumentElement, "<!--a\n&#xD;&<-->", "<?t d&#xD;&<?>"},
      {dpAfterDocumentElement, "\n<!--a\n&#xD;&<-->", "\n<?t d&#xD;&<?>"},
  };
  for (const auto& c : cases) {
    TkxCanonicalOutput out;
    TkxCanonicalizerBase::WriteComment("a\n\r&<", out, c.Position);
    EXPECT_EQ(AsString(out), c.Comment);
    out.Clear();
    TkxCanonicalizerBase::WriteProcessingInstruction("t", "d\r&<", out, c.Position);
    EXPECT_EQ(AsString(out), c.Pi);
  }
  TkxCanonicalOutput out;
  TkxCanonicalizerBase::WriteProcessingInstruction("t", "", out, dpInsideDocumentElement);
  EXPECT_EQ(AsString(out), "<?t?>");

  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  ASSERT_TRUE(doc.loadXML("<r><!--c&#13;--><?t d?></r>"));
  out.Clear();
  TkxCanonicalizerBase::WriteComment(doc.documentElement().firstChild(), out,
                                     dpInsideDocumentElement);
  TkxCanonicalizerBase::WriteProcessingInstruction(doc.documentElement().lastChild(), out,
                                                   dpInsideDocumentElement);
  EXPECT_EQ(AsString(out), "<!--c&#13;--><?t d?>");
}

TEST(CanonicalizeError, MessagesAndCodes) {
  EkxXmlCanonicalizeError e(kxc14nmsg::RelativeNamespace, kxc14nmsg::RelativeNamespaceCode);
  EXPECT_EQ(e.Message(), "Relative namespace found");
  EXPECT_EQ(e.Code(), -11);
  EXPECT_EQ(std::string(kxc14nmsg::IllegalNodeType), "Illegal node type during traversal");
  EXPECT_EQ(kxc14nmsg::IllegalNodeTypeCode, -10);
  const Exception& base = e;
  EXPECT_EQ(base.ErrorCode(), -11);
}

}  // namespace
}  // namespace kx
