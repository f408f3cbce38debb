// Sizes real messages reach: a 50 MB text node, deep nesting, the depth limit, and the limit of
// attributes per element (counted before the parser starts, so that a flood of attributes is
// refused at once instead of costing the parser minutes).
#include <kxsoap/platform/dom/domXml.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

std::string Nested(long Depth, const std::string& Inner = "x") {
  std::string t;
  t.reserve(static_cast<std::size_t>(Depth) * 9 + Inner.size());
  for (long i = 0; i < Depth; ++i) t += "<e>";
  t += Inner;
  for (long i = 0; i < Depth; ++i) t += "</e>";
  return t;
}

TEST(DomLimits, FiftyMegabyteTextNodeParses) {
  const std::size_t size = 50u * 1024 * 1024;
  std::string payload;
  payload.reserve(size);
  while (payload.size() < size) payload += "MIIC3zCCAcegAwIBAgIJAO+base64/data==\n";
  payload.resize(size);
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_TRUE(d.loadXML("<t>" + payload + "&amp;</t>")) << d.parseError().reason();
  IXMLDOMNode text = d.documentElement().firstChild();
  EXPECT_EQ(text.nodeType(), NODE_TEXT);
  EXPECT_EQ(text.nextSibling(), IXMLDOMNode());  // one text node
  std::string value = text.nodeValue();
  ASSERT_EQ(value.size(), size + 1);
  EXPECT_EQ(value.back(), '&');
  EXPECT_EQ(value.compare(0, size, payload), 0);
  EXPECT_EQ(d.documentElement().xml(), "<t>" + payload + "&amp;</t>");
}

TEST(DomLimits, ThousandLevelsParseSerializeAndCopy) {
  const std::string text = Nested(1000);
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_TRUE(d.loadXML(text)) << d.parseError().reason();
  IXMLDOMNode n = d.documentElement();
  int depth = 1;
  while (n.firstChild().nodeType() == NODE_ELEMENT) {
    n = n.firstChild();
    ++depth;
  }
  EXPECT_EQ(depth, 1000);
  EXPECT_EQ(d.documentElement().xml(), text);
  EXPECT_EQ(d.documentElement().cloneNode(true).xml(), text);
  EXPECT_EQ(d.text(), "x");
}

TEST(DomLimits, DepthLimitIsEnforcedAndCanBeLifted) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_TRUE(d.loadXML(Nested(10000)));
  EXPECT_FALSE(d.loadXML(Nested(10001)));
  EXPECT_EQ(d.parseError().errorCode(), domparse::TooDeep);
  // Unlimited: everything the DOM does on the tree works without recursion.
  d.setProperty("MaxElementDepth", "0");
  const std::string text = Nested(200000);
  ASSERT_TRUE(d.loadXML(text)) << d.parseError().reason();
  IXMLDOMNode copy = d.documentElement().cloneNode(true);
  EXPECT_EQ(copy.xml().size(), text.size());
  EXPECT_EQ(d.documentElement().text(), "x");
  EXPECT_EQ(d.getElementsByTagName("e").length(), 200000);
}

// Count attributes " a0=\"\" a1=\"\" ..." of an element; Declarations of them (the first ones)
// namespace declarations instead.
std::string Attributes(long Count, long Declarations = 0) {
  std::string t;
  t.reserve(static_cast<std::size_t>(Count) * 16);
  for (long i = 0; i < Count; ++i) {
    const std::string n = std::to_string(i);
    t += i < Declarations ? " xmlns:p" + n + "=\"urn:" + n + "\"" : " a" + n + "=\"\"";
  }
  return t;
}

TEST(DomLimits, AttributeLimitCountsAttributesAndDeclarations) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_EQ(d.getProperty("MaxElementAttributes"), "10000");
  ASSERT_TRUE(d.loadXML("<r>\n <e" + Attributes(10000, 3) + "/></r>")) << d.parseError().reason();
  EXPECT_EQ(IXMLDOMElement(d.documentElement().firstChild().nextSibling()).attributes().length(),
            10000);

  EXPECT_FALSE(d.loadXML("<r>\n <e" + Attributes(10001, 3) + "/></r>"));
  IXMLDOMParseError e = d.parseError();
  EXPECT_EQ(e.errorCode(), domparse::TooManyAttributes);
  EXPECT_EQ(e.reason(), "An element has more attributes than the allowed maximum of 10000");
  EXPECT_EQ(e.line(), 2);
  EXPECT_EQ(e.linepos(), 2);
  EXPECT_EQ(e.filepos(), 5);
  EXPECT_EQ(e.srcText().substr(0, 14), " <e xmlns:p0=\"");
  EXPECT_EQ(d.documentElement(), IXMLDOMElement());

  // A million attributes are refused by the count before libxml2 reads them (its own duplicate
  // check would take minutes): the code is the count's, not the parser's.
  const std::string flood = "<r><e" + Attributes(1000000) + "/></r>";
  EXPECT_FALSE(d.loadXML(flood));
  EXPECT_EQ(d.parseError().errorCode(), domparse::TooManyAttributes);
}

TEST(DomLimits, AttributeLimitCountsStartTagsOnly) {
  const std::string pseudo = Attributes(20000);  // attribute-like text, never attributes
  struct Row {
    const char* Name;
    std::string Text;
  };
  const Row rows[] = {
      {"'>' and quotes inside values",
       "<r><e q='a>b=\"c\" d=\"e\"'" + Attributes(9998) + " z=\"&lt;!-- x='' ?>\"" + "/></r>"},
      {"attributes in a value", "<r v='&lt;e" + pseudo + ">'/>"},
      {"comment", "<r><!-- <e" + pseudo + "> - -></r> --></r>"},
      {"CDATA section", "<r><![CDATA[<e" + pseudo + "> ]] ]>]]></r>"},
      {"processing instruction", "<r><?app <e" + pseudo + "> ? >?></r>"},
      {"XML declaration and top level",
       "<?xml version=\"1.0\"?><!--<e" + pseudo + ">--><r/><?p <e" + pseudo + "?>"},
      {"text", "<r>" + pseudo + " &gt; " + pseudo + "</r>"},
  };
  for (const Row& row : rows) {
    IXMLDOMDocument d = IXMLDOMDocument::Create();
    EXPECT_TRUE(d.loadXML(row.Text)) << row.Name << ": " << d.parseError().reason();
  }
}

// libxml2 reads on after an error (without callbacks), and may then take for markup what a
// well-formed reading holds as a comment, a value or a processing instruction: a flood there is
// refused as quickly as one in plain sight.
TEST(DomLimits, AttributeFloodBehindAnErrorIsRefusedFast) {
  const std::string e = "<e" + Attributes(200000) + "/>";
  struct Row {
    const char* Name;
    std::string Text;
  };
  const Row rows[] = {
      {"control character in a comment", "<r><!-- \x01 " + e + " --></r>"},
      {"control character in a CDATA section", "<r><![CDATA[ \x01 " + e + " ]]></r>"},
      {"control character in a processing instruction", "<r><?p \x01 " + e + " ?></r>"},
      {"noncharacter in a comment", "<r><!-- \xEF\xBF\xBF " + e + " --></r>"},
      {"processing instruction without a target", "<r><? " + e + " ?></r>"},
      {"'<!' of no known kind", "<r><!X " + e + "</r>"},
      {"XML declaration ended by '>'", "<?xml version=\"1.0\" > " + e + " ?>"},
      {"document type declaration without a name",
       "<!DOCTYPE [ <!ENTITY x \"<!--\"> ]><r>" + e + "</r><!-- -->"},
      {"'<' inside a value", "<r><f x=\"" + e + "\"/></r>"},
  };
  for (const Row& row : rows) {
    // Refused by the count (its code), so libxml2 never runs its check over the flood.
    IXMLDOMDocument d = IXMLDOMDocument::Create();
    EXPECT_FALSE(d.loadXML(row.Text)) << row.Name;
    EXPECT_EQ(d.parseError().errorCode(), domparse::TooManyAttributes) << row.Name;
  }
}

TEST(DomLimits, AttributeLimitCanBeChangedAndLifted) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  d.setProperty("MaxElementAttributes", "2");
  EXPECT_EQ(d.getProperty("MaxElementAttributes"), "2");
  EXPECT_TRUE(d.loadXML("<r xmlns=\"urn:r\" a=\"1\"><s b='2' c='3'/></r>"));
  EXPECT_FALSE(d.loadXML("<r><s a='1' xmlns:p='urn:p' b='2'/></r>"));
  EXPECT_EQ(d.parseError().errorCode(), domparse::TooManyAttributes);
  EXPECT_EQ(d.parseError().reason(),
            "An element has more attributes than the allowed maximum of 2");
  EXPECT_EQ(d.parseError().filepos(), 3);

  d.setProperty("MaxElementAttributes", "0");
  ASSERT_TRUE(d.loadXML("<r" + Attributes(12000) + "/>")) << d.parseError().reason();
  EXPECT_EQ(d.documentElement().attributes().length(), 12000);
  EXPECT_THROW(d.setProperty("MaxElementAttributes", "-1"), EDOMError);
  EXPECT_THROW(d.setProperty("MaxElementAttributes", "many"), EDOMError);
  EXPECT_EQ(d.getProperty("MaxElementAttributes"), "0");
}

}  // namespace
}  // namespace kx
