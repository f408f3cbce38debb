// Loading, parse errors, serialization and parse settings of DOM documents.
#include <kxsoap/platform/dom/domXml.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_TRUE(d.loadXML(Text)) << d.parseError().reason();
  return d;
}

TEST(DomLoad, SerializationRoundTripKeepsMarkupAndWhiteSpace) {
  // Serialization writes what was parsed: no indentation, no declaration that was not there,
  // one CR LF after each top-level node; comments, PIs and CDATA sections stay nodes.
  const std::string body =
      "<s:Envelope xmlns:s=\"urn:s\" a=\"1\">\n  <s:Body>  x &amp; y &lt; z <![CDATA[<raw>]]>"
      "<!--c--><?pi data?></s:Body>\n\t<e/>\n</s:Envelope>";
  IXMLDOMDocument d = Load("<!--top-->" + body);
  EXPECT_EQ(d.xml(), "<!--top-->\r\n" + body + "\r\n");
  IXMLDOMDocument again = Load(d.xml());
  EXPECT_EQ(again.xml(), d.xml());
  EXPECT_EQ(d.documentElement().xml(), body);
}

// Non-ASCII characters are written as UTF-8 in text, attribute values, comments, CDATA and
// instructions, loaded or created in the DOM; only markup characters are escaped.
// A tree as parsed or bound is written without the walk that adds missing declarations and
// escapes namespace names; a tree with a change pending is written with it. Both must give
// the same text.
TEST(DomLoad, TreesAsParsedWriteAsTheyDoAfterAChange) {
  const std::string texts[] = {
      "<?xml version=\"1.0\"?><a:r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><b a:x=\"1\"><c "
      "xmlns=\"\"/></b>"
      "<a:d xmlns:a=\"urn:b\" xml:lang=\"en\">t&amp;<![CDATA[<]]></a:d></a:r>",
      "<r xmlns:p=\"urn:a&amp;b\" xmlns:q='urn:\"q\"'><p:s q:t=\"&#13;\"/></r>",
      "<!--c--><r/><?pi d?>",
  };
  auto forcedWalk = [](IXMLDOMDocument& D, bool Element) {
    IXMLDOMNode root = D.documentElement();
    root.removeChild(root.appendChild(D.createComment("pending")));
    return Element ? root.xml() : D.xml();
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (bool element : {false, true}) {
      IXMLDOMDocument d = Load(text);
      const std::string asParsed = element ? d.documentElement().xml() : d.xml();
      EXPECT_EQ(asParsed, forcedWalk(d, element));
    }
  }
  // Bound in place: the names created by name now refer to the declarations in scope.
  IXMLDOMDocument d = Load("<p:r xmlns:p=\"urn:p\"><s/></p:r>");
  IXMLDOMElement created = d.createElement("p:x");
  created.setAttribute("p:a", "1");
  d.documentElement().firstChild().appendChild(created);
  ASSERT_TRUE(BindNamespaces(d));
  const std::string bound = d.xml();
  EXPECT_EQ(bound, forcedWalk(d, false));
  EXPECT_NE(bound.find("<p:x p:a=\"1\"/>"), std::string::npos) << bound;
}

TEST(DomLoad, NonAsciiIsWrittenAsUtf8) {
  const std::string body =
      "<a b=\"\xC3\xA9 &lt;&amp;&quot;\">\xE2\x82\xAC &gt; \xF0\x9F\x98\x80<!--\xC3\xBC-->"
      "<![CDATA[\xC3\xA4<]]><?p \xC3\xB6?></a>";
  EXPECT_EQ(Load(body).documentElement().xml(), body);
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  IXMLDOMElement a = d.createElement("a");
  a.setAttribute("b", "\xC3\xA9 <&\"");
  a.appendChild(d.createTextNode("\xE2\x82\xAC > \xF0\x9F\x98\x80"));
  a.appendChild(d.createComment("\xC3\xBC"));
  a.appendChild(d.createCDATASection("\xC3\xA4<"));
  a.appendChild(d.createProcessingInstruction("p", "\xC3\xB6"));
  d.appendChild(a);
  EXPECT_EQ(a.xml(), body);
}

TEST(DomLoad, DeclarationIsWrittenBackWithoutEncoding) {
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?>\r\n<a/>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<a/>",
       "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<a/>\r\n"},
      {"\xEF\xBB\xBF<a/>", "<a/>\r\n"},
      {"<a/>", "<a/>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.In).xml(), c.Out) << c.In;
}

TEST(DomLoad, TextIsUtf8WhateverTheDeclarationSays) {
  // "é" as UTF-8 bytes: declared Latin-1 or UTF-16, it must still read as one character.
  for (const char* enc : {"ISO-8859-1", "UTF-16", "windows-1252", "UTF-8"}) {
    std::string text =
        std::string("<?xml version=\"1.0\" encoding=\"") + enc + "\"?><a>\xC3\xA9</a>";
    IXMLDOMDocument d = Load(text);
    EXPECT_EQ(d.documentElement().text(), "\xC3\xA9") << enc;
    EXPECT_EQ(d.documentElement().xml(), "<a>\xC3\xA9</a>") << enc;
  }
}

TEST(DomLoad, CharacterReferencesAndEscapingSurviveARoundTrip) {
  // A CR from a character reference is written as a reference again, so re-parsing keeps it.
  IXMLDOMDocument d = Load("<a b=\"x&#9;y&#10;&quot;\">1&#13;\n2 &gt; 1</a>");
  EXPECT_EQ(d.documentElement().text(), "1\r\n2 > 1");
  EXPECT_EQ(d.documentElement().getAttribute("b"), "x\ty\n\"");
  IXMLDOMDocument again = Load(d.xml());
  EXPECT_EQ(again.documentElement().text(), "1\r\n2 > 1");
  EXPECT_EQ(again.documentElement().getAttribute("b"), "x\ty\n\"");
}

TEST(DomLoad, ParseErrorsReportReasonCodeAndPosition) {
  struct Case {
    const char* Name;
    const char* Text;
    long Line;
  };
  const Case cases[] = {
      {"mismatched tag", "<a>\n<b></c></a>", 2},
      {"unterminated", "<a><b>text", 1},
      {"empty", "", 1},
      {"garbage after root", "<a/><b/>", 1},
      {"undeclared prefix", "<a>\n\n<p:b/></a>", 3},
      {"undeclared entity", "<a>&nbsp;</a>", 1},
      {"duplicate attribute", "<a x='1' x='2'/>", 1},
      {"not xml", "just text", 1},
  };
  for (const Case& c : cases) {
    IXMLDOMDocument d = IXMLDOMDocument::Create();
    d.loadXML("<old/>");
    EXPECT_FALSE(d.loadXML(c.Text)) << c.Name;
    IXMLDOMParseError e = d.parseError();
    EXPECT_GT(e.errorCode(), 0) << c.Name;
    EXPECT_FALSE(e.reason().empty()) << c.Name;
    EXPECT_EQ(e.reason().find('\n'), std::string::npos) << c.Name;
    EXPECT_EQ(e.line(), c.Line) << c.Name << ": " << e.reason();
    // A failed load leaves the document empty.
    EXPECT_FALSE(d.documentElement()) << c.Name;
    EXPECT_EQ(d.xml(), "") << c.Name;
  }
}

TEST(DomLoad, ParseErrorCarriesTheSourceLineAndIsClearedBySuccess) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_FALSE(d.loadXML("<a>\r\n  <b>oops</c>\r\n</a>"));
  EXPECT_EQ(d.parseError().srcText(), "  <b>oops</c>");
  EXPECT_EQ(d.parseError().line(), 2);
  EXPECT_GT(d.parseError().linepos(), 0);
  EXPECT_GT(d.parseError().filepos(), 5);
  EXPECT_TRUE(d.parsed());
  ASSERT_TRUE(d.loadXML("<a/>"));
  EXPECT_EQ(d.parseError().errorCode(), 0);
  EXPECT_EQ(d.parseError().reason(), "");
}

TEST(DomLoad, ReloadKeepsOldHandlesUsable) {
  IXMLDOMDocument d = Load("<a><b>old</b></a>");
  IXMLDOMNode oldB = d.documentElement().firstChild();
  ASSERT_TRUE(d.loadXML("<c/>"));
  EXPECT_EQ(oldB.text(), "old");
  EXPECT_EQ(oldB.parentNode().nodeName(), "a");
  EXPECT_FALSE(oldB.parentNode().parentNode());  // the old tree no longer hangs off the document
  EXPECT_EQ(d.documentElement().nodeName(), "c");
  EXPECT_THROW(d.documentElement().appendChild(oldB), EDOMError);
}

TEST(DomSettings, WhiteSpaceIsKeptUnlessSwitchedOff) {
  const std::string text = "<a>\n  <b> x </b>\n  <c xml:space=\"preserve\"> <d/> </c>\n</a>";
  IXMLDOMDocument kept = IXMLDOMDocument::Create();
  EXPECT_TRUE(kept.preserveWhiteSpace());
  ASSERT_TRUE(kept.loadXML(text));
  EXPECT_EQ(kept.documentElement().xml(), text);

  IXMLDOMDocument stripped = IXMLDOMDocument::Create();
  stripped.preserveWhiteSpace(false);
  ASSERT_TRUE(stripped.loadXML(text));
  EXPECT_EQ(stripped.documentElement().xml(),
            "<a><b> x </b><c xml:space=\"preserve\"> <d/> </c></a>");
}

TEST(DomSettings, FlagsAndPropertiesAreKeptAndChecked) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  d.async(false);
  d.validateOnParse(false);
  d.resolveExternals(true);
  EXPECT_FALSE(d.async());
  EXPECT_FALSE(d.validateOnParse());
  EXPECT_TRUE(d.resolveExternals());
  d.setProperty("ProhibitDTD", "true");
  EXPECT_EQ(d.getProperty("ProhibitDTD"), "true");
  EXPECT_THROW(d.setProperty("ProhibitDTD", "false"), EDOMError);
  EXPECT_EQ(d.getProperty("MaxElementDepth"), "10000");
  d.setProperty("MaxElementDepth", "3");
  EXPECT_TRUE(d.loadXML("<a><b><c/></b></a>"));
  EXPECT_FALSE(d.loadXML("<a><b><c><d/></c></b></a>"));
  EXPECT_EQ(d.parseError().errorCode(), domparse::TooDeep);
  d.setProperty("MaxXMLSize", "1");
  EXPECT_FALSE(d.loadXML("<a>" + std::string(1100, 'x') + "</a>"));
  EXPECT_EQ(d.parseError().errorCode(), domparse::TooLarge);
  EXPECT_THROW(d.setProperty("MaxXMLSize", "-1"), EDOMError);
  EXPECT_THROW(d.setProperty("SelectionLanguage", "XPath"), EDOMError);
  EXPECT_THROW(d.getProperty("NoSuchThing"), EDOMError);
}

TEST(DomSettings, ResolveExternalsNeverLoadsAnything) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  d.resolveExternals(true);
  d.validateOnParse(true);
  EXPECT_FALSE(d.loadXML("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>"));
  EXPECT_EQ(d.parseError().errorCode(), domparse::DtdProhibited);
}

}  // namespace
}  // namespace kx
