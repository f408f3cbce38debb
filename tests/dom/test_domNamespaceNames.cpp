// Namespace names written with references or holding characters that markup escapes: the
// name a declaration gives (namespaceURI, the declaration's value), its serialization, and
// what is still refused. libxml2 parsing the written text itself (with entity replacement) is
// the independent reader of what xml() writes.
#include <kxsoap/platform/dom/domLibxml.h>

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <memory>
#include <string>

namespace kx {
namespace {

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_TRUE(d.loadXML(Text)) << d.parseError().reason() << "\n" << Text;
  return d;
}

struct NameCase {
  const char* Name;
  const char* Written;     // the declaration's value as it stands in the text
  const char* Uri;         // the namespace name it gives
  const char* Serialized;  // the value as xml() writes it
};

constexpr NameCase kNames[] = {
    {"amp-entity", "urn:x?a=1&amp;b=2", "urn:x?a=1&b=2", "urn:x?a=1&amp;b=2"},
    {"amp-decimal", "urn:x?a=1&#38;b=2", "urn:x?a=1&b=2", "urn:x?a=1&amp;b=2"},
    {"amp-hex", "urn:x?a=1&#x26;b=2", "urn:x?a=1&b=2", "urn:x?a=1&amp;b=2"},
    // An ampersand followed by the text of its own reference is that text.
    {"amp-then-reference-text", "urn:&amp;#38;", "urn:&#38;", "urn:&amp;#38;"},
    {"lt", "urn:a&lt;b", "urn:a<b", "urn:a&lt;b"},
    {"lt-decimal", "urn:a&#60;b", "urn:a<b", "urn:a&lt;b"},
    {"gt", "urn:a&gt;b", "urn:a>b", "urn:a&gt;b"},
    {"quot", "urn:a&quot;b", "urn:a\"b", "urn:a&quot;b"},
    {"quot-hex", "urn:a&#x22;b", "urn:a\"b", "urn:a&quot;b"},
    {"apos", "urn:a&apos;b", "urn:a'b", "urn:a'b"},
    {"decimal-and-hex-letters", "urn:&#65;&#x42;&#233;&#x1F600;", "urn:AB\xC3\xA9\xF0\x9F\x98\x80",
     "urn:AB\xC3\xA9\xF0\x9F\x98\x80"},
    {"white-space-references", "urn:a&#9;b&#10;c&#13;d&#x20;e", "urn:a\tb\nc\rd e",
     "urn:a&#9;b&#10;c&#13;d e"},
    {"space", "urn:a b", "urn:a b", "urn:a b"},
    {"every-kind", "urn:&amp;&lt;&gt;&quot;&apos;&#38;&#x26;&#60;&#x3E;", "urn:&<>\"'&&<>",
     "urn:&amp;&lt;&gt;&quot;'&amp;&amp;&lt;&gt;"},
};

// The namespace name of the first declaration in Text as libxml2 reads it when it parses the
// text itself; Ok is false when libxml2 finds the text not well-formed.
struct LibxmlRead {
  bool Ok;
  std::string Href;
};

LibxmlRead LibxmlOwnRead(const std::string& Text) {
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadMemory(Text.data(), static_cast<int>(Text.size()), nullptr, "UTF-8",
                    XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || !root->nsDef) return {false, std::string()};
  return {true, reinterpret_cast<const char*>(root->nsDef->href)};
}

std::string Expected(const char* Serialized) { return std::string("\"") + Serialized + "\""; }

class DomNamespaceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DomNamespaceNames, PrefixedDeclarationGivesTheName) {
  const NameCase& c = GetParam();
  IXMLDOMDocument d =
      Load(std::string("<r xmlns:a=\"") + c.Written + "\"><a:e a:t=\"1\"/><f/></r>");
  IXMLDOMElement r = d.documentElement();
  IXMLDOMElement e(r.firstChild());
  EXPECT_EQ(e.namespaceURI(), c.Uri);
  EXPECT_EQ(e.getAttributeNode("a:t").namespaceURI(), c.Uri);
  EXPECT_EQ(r.getAttribute("xmlns:a"), c.Uri);
  IXMLDOMAttribute decl = r.getAttributeNode("xmlns:a");
  EXPECT_EQ(decl.nodeValue(), c.Uri);
  EXPECT_EQ(decl.text(), c.Uri);
  EXPECT_EQ(decl.xml(), "xmlns:a=" + Expected(c.Serialized));
  EXPECT_STREQ(reinterpret_cast<const char*>(LibxmlNs(decl)->href), c.Uri);

  // Written whole, and the element alone (which declares the ancestor's binding itself).
  const std::string whole = d.xml();
  EXPECT_NE(whole.find("xmlns:a=" + Expected(c.Serialized)), std::string::npos) << whole;
  const std::string alone = e.xml();
  EXPECT_EQ(alone, "<a:e xmlns:a=" + Expected(c.Serialized) + " a:t=\"1\"/>");
  for (const std::string& text : {whole, alone}) {
    const LibxmlRead theirs = LibxmlOwnRead(text);
    ASSERT_TRUE(theirs.Ok) << text;
    EXPECT_EQ(theirs.Href, c.Uri) << text;
    IXMLDOMDocument again = Load(text);
    IXMLDOMElement top = again.documentElement();
    EXPECT_EQ(top.getAttribute("xmlns:a"), c.Uri);
    IXMLDOMNode bound = top.nodeName() == "a:e" ? IXMLDOMNode(top) : top.firstChild();
    EXPECT_EQ(bound.namespaceURI(), c.Uri);
    EXPECT_EQ(again.xml(), Load(again.xml()).xml());
  }
  // The tree is as it was before the serialization: nothing added, nothing left escaped.
  EXPECT_EQ(e.attributes().length(), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(LibxmlNs(decl)->href), c.Uri);
}

TEST_P(DomNamespaceNames, DefaultDeclarationGivesTheName) {
  const NameCase& c = GetParam();
  IXMLDOMDocument d = Load(std::string("<e xmlns=\"") + c.Written + "\"><f/></e>");
  IXMLDOMElement e = d.documentElement();
  EXPECT_EQ(e.namespaceURI(), c.Uri);
  EXPECT_EQ(e.firstChild().namespaceURI(), c.Uri);
  EXPECT_EQ(e.getAttribute("xmlns"), c.Uri);
  EXPECT_EQ(e.getAttributeNode("xmlns").xml(), "xmlns=" + Expected(c.Serialized));

  const std::string text = e.firstChild().xml();
  EXPECT_EQ(text, "<f xmlns=" + Expected(c.Serialized) + "/>");
  EXPECT_EQ(d.xml(), "<e xmlns=" + Expected(c.Serialized) + "><f/></e>\r\n");
  const LibxmlRead theirs = LibxmlOwnRead(d.xml());
  ASSERT_TRUE(theirs.Ok);
  EXPECT_EQ(theirs.Href, c.Uri);
  EXPECT_EQ(Load(text).documentElement().namespaceURI(), c.Uri);
}

// Declarations made in the DOM hold the name as given; xml() writes them so that a parse
// gives the same name back.
TEST_P(DomNamespaceNames, DeclarationsMadeInTheDomSurviveARoundTrip) {
  const NameCase& c = GetParam();
  IXMLDOMDocument d = Load("<r/>");
  IXMLDOMElement r = d.documentElement();
  r.setAttribute("xmlns:p", c.Uri);
  r.appendChild(d.createNode(NODE_ELEMENT, "q:e", c.Uri));
  IXMLDOMAttribute at = d.createAttribute("xmlns");
  at.nodeValue(c.Uri);
  IXMLDOMElement f = d.createElement("f");
  f.setAttributeNode(at);
  r.appendChild(f);

  const std::string text = d.xml();
  const LibxmlRead theirs = LibxmlOwnRead(text);
  ASSERT_TRUE(theirs.Ok) << text;
  EXPECT_EQ(theirs.Href, c.Uri);
  IXMLDOMElement again = Load(text).documentElement();
  EXPECT_EQ(again.getAttribute("xmlns:p"), c.Uri);
  EXPECT_EQ(again.firstChild().namespaceURI(), c.Uri);
  EXPECT_EQ(again.lastChild().namespaceURI(), c.Uri);
}

INSTANTIATE_TEST_SUITE_P(Names, DomNamespaceNames, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& Info) {
                           std::string name = Info.param.Name;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST(DomNamespaceNames, NamesAreComparedAsResolved) {
  // Two spellings of one name bind the same namespace: the attributes are duplicates.
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_FALSE(d.loadXML("<r xmlns:p=\"urn:&amp;\" xmlns:q=\"urn:&#38;\" p:x=\"1\" q:x=\"2\"/>"));
  EXPECT_NE(d.parseError().errorCode(), 0);
  // An ampersand followed by "#38;" is another name.
  EXPECT_TRUE(d.loadXML("<r xmlns:p=\"urn:&amp;#38;\" xmlns:q=\"urn:&amp;\" p:x=\"1\" q:x=\"2\"/>"))
      << d.parseError().reason();
  EXPECT_EQ(d.documentElement().getAttributeNode("p:x").namespaceURI(), "urn:&#38;");
  EXPECT_EQ(d.documentElement().getAttributeNode("q:x").namespaceURI(), "urn:&");
}

TEST(DomNamespaceNames, NamespaceErrorsOtherThanTheNameAreStillRefused) {
  struct Case {
    const char* Name;
    const char* Text;
  };
  const Case cases[] = {
      {"undeclared prefix after an accepted name", "<r xmlns:a=\"urn:a b\"><p:e/></r>"},
      {"empty prefixed declaration", "<r xmlns:p=\"\"/>"},
      {"xmlns namespace bound", "<r xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>"},
      {"xml namespace as default", "<r xmlns=\"http://www.w3.org/XML/1998/namespace\"/>"},
      {"xml prefix rebound", "<r xmlns:xml=\"urn:&lt;\"/>"},
      {"raw less-than", "<r xmlns:p=\"urn:<\"/>"},
      {"raw ampersand", "<r xmlns:p=\"urn:&\"/>"},
      {"undeclared entity", "<r xmlns:p=\"urn:&bogus;\"/>"},
      {"character reference to NUL", "<r xmlns:p=\"urn:&#0;\"/>"},
  };
  for (const Case& c : cases) {
    IXMLDOMDocument d = IXMLDOMDocument::Create();
    EXPECT_FALSE(d.loadXML(c.Text)) << c.Name;
    EXPECT_NE(d.parseError().errorCode(), 0) << c.Name;
    EXPECT_FALSE(d.parseError().reason().empty()) << c.Name;
    EXPECT_FALSE(d.documentElement()) << c.Name;
  }
}

}  // namespace
}  // namespace kx
