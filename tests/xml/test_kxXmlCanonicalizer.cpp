// The exclusive canonicalizer on what libxml2's canonicalization cannot be compared on: its
// errors, start nodes other than documents and elements, nodes made in the DOM, entity
// references, and the run-level behaviour of an instance.
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

std::string AsString(const TkxByteArray& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  EXPECT_TRUE(doc.loadXML(Text)) << doc.parseError().reason();
  return doc;
}

std::string C14n(const IXMLDOMNode& Node, const std::string& PrefixList = std::string()) {
  TkxCanonicalizer20010315ExclOmitComments c;
  return AsString(c.CanonicalizeWithPrefixes(Node, PrefixList));
}

std::string C14nWithComments(const IXMLDOMNode& Node) {
  TkxCanonicalizer20010315ExclWithComments c;
  return AsString(c.Canonicalize(Node));
}

void ExpectCanonicalizeError(const IXMLDOMNode& Node, int32_t Code, const std::string& Message) {
  TkxCanonicalizer20010315ExclOmitComments c;
  try {
    c.Canonicalize(Node);
    ADD_FAILURE() << "no error";
  } catch (const EkxXmlCanonicalizeError& e) {
    EXPECT_EQ(e.Code(), Code);
    EXPECT_EQ(e.Message(), Message);
  }
}

TEST(ExclCanonicalizer, Variants) {
  TkxCanonicalizer20010315ExclOmitComments omit;
  TkxCanonicalizer20010315ExclWithComments with;
  EXPECT_EQ(omit.AlgorithmURI(), "http://www.w3.org/2001/10/xml-exc-c14n#");
  EXPECT_FALSE(omit.IncludesComments());
  EXPECT_EQ(with.AlgorithmURI(), "http://www.w3.org/2001/10/xml-exc-c14n#WithComments");
  EXPECT_TRUE(with.IncludesComments());
  IXMLDOMDocument doc = Load("<!--a--><r><!--b--></r>");
  EXPECT_EQ(AsString(omit.Canonicalize(doc)), "<r></r>");
  EXPECT_EQ(AsString(with.Canonicalize(doc)), "<!--a-->\n<r><!--b--></r>");
}

TEST(ExclCanonicalizer, AttributeStartNodesAreIllegal) {
  IXMLDOMDocument doc = Load("<r xmlns:p=\"urn:p\" a=\"1\"/>");
  ExpectCanonicalizeError(doc.documentElement().getAttributeNode("a"), -10,
                          "Illegal node type during traversal");
  ExpectCanonicalizeError(doc.documentElement().getAttributeNode("xmlns:p"), -10,
                          "Illegal node type during traversal");
  TkxCanonicalizer20010315ExclOmitComments c;
  EXPECT_THROW(c.Canonicalize(IXMLDOMNode()), EDOMError);
}

TEST(ExclCanonicalizer, NewRelativeNamespaceBindingsAreRefused) {
  constexpr struct {
    const char* Xml;
    const char* Element;  // canonicalized: the first element with this name, or the document
  } refused[] = {
      {"<r xmlns:p=\"relative/path\"><p:e/></r>", ""},
      {"<r xmlns=\"rel\"/>", ""},
      {"<r><e xmlns:p=\"x\"/></r>", ""},  // declared, even though nothing uses it
      {"<r xmlns:p=\"urn:p\"><e xmlns:p=\"rel\"/></r>", "e"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Xml);
    IXMLDOMDocument doc = Load(c.Xml);
    ExpectCanonicalizeError(
        *c.Element ? doc.getElementsByTagName(c.Element).item(0) : IXMLDOMNode(doc), -11,
        "Relative namespace found");
  }
  // The same URI bound to the same prefix by an ancestor is no new binding.
  IXMLDOMDocument doc = Load("<r xmlns:p=\"rel\"><e xmlns:p=\"rel\"><p:f/></e></r>");
  EXPECT_EQ(C14n(doc.getElementsByTagName("e").item(0)), "<e><p:f xmlns:p=\"rel\"></p:f></e>");
}

TEST(ExclCanonicalizer, SingleNodesAndFragments) {
  IXMLDOMDocument doc = Load("<r>a&amp;b<!--c--><?p d?></r>");
  IXMLDOMElement r = doc.documentElement();
  EXPECT_EQ(C14n(r.firstChild()), "a&amp;b");
  // Outside an element a comment or processing instruction counts as before the document
  // element.
  EXPECT_EQ(C14nWithComments(r.firstChild().nextSibling()), "<!--c-->\n");
  EXPECT_EQ(C14n(r.lastChild()), "<?p d?>\n");

  IXMLDOMDocumentFragment fragment = doc.createDocumentFragment();
  fragment.appendChild(doc.createElement("a"));
  fragment.appendChild(doc.createTextNode("t"));
  fragment.appendChild(doc.createElement("b"));
  fragment.appendChild(doc.createComment("c"));
  EXPECT_EQ(C14nWithComments(fragment), "<a></a>t<b></b>\n<!--c-->");
}

TEST(ExclCanonicalizer, EntityReferenceIsItsEscapedExpansion) {
  IXMLDOMDocument doc = Load("<r/>");
  IXMLDOMElement r = doc.documentElement();
  r.appendChild(doc.createTextNode("x"));
  r.appendChild(doc.createEntityReference("lt"));
  r.appendChild(doc.createEntityReference("amp"));
  EXPECT_EQ(C14n(doc), "<r>x&lt;&amp;</r>");
}

TEST(ExclCanonicalizer, ElementsMadeByNameNeedAReparse) {
  IXMLDOMDocument doc = Load("<r/>");
  IXMLDOMElement e = doc.createElement("p:e");
  e.setAttribute("xmlns:p", "urn:p");
  e.setAttribute("p:a", "1");
  doc.documentElement().appendChild(e);
  // Unbound, the element's prefix uses nothing; its attribute's prefix brings the declaration.
  EXPECT_EQ(C14n(e), "<p:e xmlns:p=\"urn:p\" p:a=\"1\"></p:e>");
  IXMLDOMElement f = doc.createElement("p:f");
  f.setAttribute("xmlns:p", "urn:p");
  doc.documentElement().appendChild(f);
  EXPECT_EQ(C14n(f), "<p:f></p:f>");
  ASSERT_TRUE(doc.loadXML(doc.xml()));
  EXPECT_EQ(C14n(doc.documentElement().lastChild()), "<p:f xmlns:p=\"urn:p\"></p:f>");
}

TEST(ExclCanonicalizer, NamespaceUrisAreEscapedAsAttributeValues) {
  // Made in the DOM.
  IXMLDOMDocument doc = Load("<r/>");
  doc.documentElement().setAttribute("xmlns:p", "urn:a&b\"c<d\t");
  doc.documentElement().setAttribute("p:y", "1");
  EXPECT_EQ(C14n(doc), "<r xmlns:p=\"urn:a&amp;b&quot;c&lt;d&#x9;\" p:y=\"1\"></r>");
  // Parsed: names that libxml2's canonicalization refuses as URIs (a greater-than, a space,
  // two references to tabs, a non-ASCII letter), so they cannot be compared with it.
  constexpr struct {
    const char* Xml;
    const char* Canonical;
  } parsed[] = {
      {"<e xmlns=\"urn:a b&gt;c&#9;&#9;\"/>", "<e xmlns=\"urn:a b>c&#x9;&#x9;\"></e>"},
      {"<p:e xmlns:p=\"urn:&lt;&gt; &quot;&#10;&#13;&amp;&#x26;\"><p:f/></p:e>",
       "<p:e xmlns:p=\"urn:&lt;> &quot;&#xA;&#xD;&amp;&amp;\"><p:f></p:f></p:e>"},
      {"<e xmlns=\"urn:caf&#xE9;\"/>", "<e xmlns=\"urn:caf\xC3\xA9\"></e>"},
  };
  for (const auto& c : parsed) EXPECT_EQ(C14n(Load(c.Xml)), c.Canonical) << c.Xml;
}

TEST(ExclCanonicalizer, InstanceState) {
  IXMLDOMDocument doc = Load("<r xmlns:p=\"urn:p\"><e/></r>");
  IXMLDOMNode e = doc.documentElement().firstChild();
  TkxCanonicalizer20010315ExclOmitComments c;
  EXPECT_EQ(AsString(c.CanonicalizeWithPrefixes(e, "p")), "<e xmlns:p=\"urn:p\"></e>");
  // An empty list keeps the inclusive prefixes. A second run gives its own node's octets only,
  // nothing of the first run.
  EXPECT_EQ(c.InclusivePrefixes().Count(), 1);
  EXPECT_EQ(AsString(c.CanonicalizeWithPrefixes(e, "")), "<e xmlns:p=\"urn:p\"></e>");
  EXPECT_EQ(AsString(c.CanonicalizeWithPrefixes(doc.documentElement(), "#default")),
            "<r><e></e></r>");
}

TEST(CollectAncestorNamespaces, BindingsInScopeAtAnElement) {
  IXMLDOMDocument doc = Load(
      "<r xmlns:p=\"urn:1\" xmlns=\"urn:d\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\">"
      "<m xmlns:p=\"urn:2\" xmlns=\"\"><e/></m></r>");
  IXMLDOMElement e(doc.getElementsByTagName("e").item(0));
  TkxNameSpaceSymbTable table;
  CollectAncestorNamespaces(e, table);
  IXMLDOMAttribute p = table.FindUnrenderedDeclaration("p");
  ASSERT_TRUE(p);
  EXPECT_EQ(p.value(), "urn:2");
  EXPECT_FALSE(table.FindUnrenderedDeclaration("xmlns"));  // an inherited empty default
  EXPECT_EQ(table.Symbols().Get("xml"), nullptr);
  TkxNameSpaceSymbTable top;
  CollectAncestorNamespaces(doc.documentElement(), top);  // no element ancestors
  EXPECT_EQ(top.Symbols().Count(), 1);
}

}  // namespace
}  // namespace kx
