// Exclusive canonicalization compared byte for byte with libxml2's own (xmlC14NExecute with
// XML_C14N_EXCLUSIVE_1_0, a visibility callback for subtrees), the independent oracle: a table
// of documents, each canonicalized whole and at a chosen element, with and without comments,
// with the prefix lists given; namespace names written with references, against libxml2's
// reading of the text itself; then deep and large documents.
#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <gtest/gtest.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

std::string AsString(const TkxByteArray& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// libxml2's exclusive canonical form of Node's subtree (nullptr: the whole document); Ok is
// false when libxml2 refuses the document.
struct LibxmlResult {
  bool Ok;
  std::string Octets;
};

LibxmlResult LibxmlExcC14n(const IXMLDOMDocument& Doc, xmlNodePtr Node, bool WithComments,
                           const std::vector<std::string>& Inclusive) {
  struct Subtree {
    xmlNodePtr Root;
    static int Visible(void* Data, xmlNodePtr N, xmlNodePtr Parent) {
      xmlNodePtr root = static_cast<Subtree*>(Data)->Root;
      for (xmlNodePtr p = N->type == XML_NAMESPACE_DECL ? Parent : N; p; p = p->parent)
        if (p == root) return 1;
      return 0;
    }
  } subtree{Node};
  std::vector<xmlChar*> prefixes;
  for (const std::string& p : Inclusive)
    prefixes.push_back(const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>(p.c_str())));
  prefixes.push_back(nullptr);
  std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> out(xmlAllocOutputBuffer(nullptr),
                                                                    xmlOutputBufferClose);
  const int rc =
      xmlC14NExecute(LibxmlDoc(Doc), Node ? Subtree::Visible : nullptr, Node ? &subtree : nullptr,
                     XML_C14N_EXCLUSIVE_1_0, Inclusive.empty() ? nullptr : prefixes.data(),
                     WithComments ? 1 : 0, out.get());
  if (rc < 0) return {false, std::string()};
  return {true, std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())),
                            xmlOutputBufferGetSize(out.get()))};
}

std::string Ours(const IXMLDOMNode& Node, bool WithComments, const std::string& PrefixList) {
  std::unique_ptr<TkxCanonicalizer20010315Excl> c;
  if (WithComments)
    c = std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
  else
    c = std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
  return AsString(c->CanonicalizeWithPrefixes(Node, PrefixList));
}

std::vector<std::string> SplitList(const std::string& List) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < List.size()) {
    std::size_t end = List.find(' ', pos);
    if (end == std::string::npos) end = List.size();
    if (end > pos) out.push_back(List.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  EXPECT_TRUE(doc.loadXML(Text)) << doc.parseError().reason();
  return doc;
}

// The node a row canonicalizes: the document, or the first element with that tag name.
IXMLDOMNode Select(const IXMLDOMDocument& Doc, const std::string& Tag) {
  if (Tag.empty()) return Doc;
  IXMLDOMNode node = Doc.getElementsByTagName(Tag).item(0);
  EXPECT_TRUE(node) << Tag;
  return node;
}

struct OracleCase {
  const char* Name;
  const char* Xml;
  const char* Element;    // "" for the whole document
  const char* Inclusive;  // InclusiveNamespaces prefix list
};

constexpr OracleCase kCases[] = {
    // Prefixes declared on ancestors are written where the subtree uses them.
    {"ancestor-prefix", "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><b:s><a:t/><b:u/></b:s></a:r>",
     "b:s", ""},
    {"ancestor-prefix-sibling", "<a:r xmlns:a=\"urn:a\"><a:s/><a:t>x</a:t></a:r>", "a:t", ""},
    {"prefix-used-by-attribute",
     "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><e p:x=\"1\" q:y=\"2\"><f q:z=\"3\"/></e></r>", "e",
     ""},
    {"attribute-prefix-differs-from-element",
     "<p:r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><p:e q:a=\"1\"/></p:r>", "p:e", ""},
    {"unused-declarations",
     "<r xmlns:u=\"urn:unused\"><e xmlns:v=\"urn:v\" xmlns:w=\"urn:w\">t<w:f/></e></r>", "", ""},
    {"unused-declarations-subtree",
     "<r xmlns:u=\"urn:unused\"><e xmlns:v=\"urn:v\" xmlns:w=\"urn:w\">t<w:f/></e></r>", "e", ""},
    {"repeated-declarations",
     "<p:r xmlns:p=\"urn:p\"><p:e xmlns:p=\"urn:p\"><p:f xmlns:p=\"urn:p\"/></p:e></p:r>", "", ""},
    {"rebound-prefix",
     "<p:r xmlns:p=\"urn:1\"><p:e xmlns:p=\"urn:2\"><p:f xmlns:p=\"urn:1\"/></p:e><p:g/></p:r>", "",
     ""},
    {"rebound-unused-between",
     "<r xmlns:p=\"urn:1\"><p:b><c xmlns:p=\"urn:2\"><p:d xmlns:p=\"urn:1\"/></c></p:b></r>", "",
     ""},
    {"default-namespace", "<r xmlns=\"urn:d\"><e a=\"1\"><f/></e></r>", "", ""},
    {"default-namespace-subtree", "<r xmlns=\"urn:d\"><e a=\"1\"><f/></e></r>", "e", ""},
    {"default-undeclared", "<r xmlns=\"urn:d\"><e xmlns=\"\"><f/></e><g/></r>", "", ""},
    {"default-undeclared-subtree", "<r xmlns=\"urn:d\"><e xmlns=\"\"><f/></e><g/></r>", "e", ""},
    {"default-undeclared-below-subtree", "<r xmlns=\"urn:d\"><e><f xmlns=\"\"><g/></f></e></r>",
     "e", ""},
    {"default-redeclared", "<r xmlns=\"urn:1\"><e xmlns=\"urn:2\"><f xmlns=\"urn:1\"/></e></r>", "",
     ""},
    {"default-unused-by-prefixed", "<p:r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:e><f/></p:e></p:r>",
     "", ""},
    {"empty-default-outside-subtree", "<r xmlns=\"urn:d\"><m xmlns=\"\"><e><f/></e></m></r>", "e",
     ""},
    {"inclusive-prefix",
     "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" xmlns=\"urn:d\"><q:e><f/><q:g/></q:e></r>", "q:e",
     "p"},
    {"inclusive-default",
     "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" xmlns=\"urn:d\"><q:e><f/><q:g/></q:e></r>", "q:e",
     "#default"},
    {"inclusive-several",
     "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" xmlns=\"urn:d\"><q:e><f/><q:g/></q:e></r>", "q:e",
     "p #default q"},
    {"inclusive-not-in-scope", "<r xmlns:p=\"urn:p\"><p:e/></r>", "p:e", "zz"},
    {"inclusive-redeclared",
     "<r xmlns:p=\"urn:p\"><e><f xmlns:p=\"urn:p2\"><g xmlns:p=\"urn:p\"/></f></e></r>", "e", "p"},
    {"inclusive-whole-document", "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><e/></r>", "", "p q"},
    {"attribute-order",
     "<e xmlns:b=\"urn:a\" xmlns:a=\"urn:z\" xmlns=\"urn:d\" z=\"1\" a=\"2\" b:y=\"3\" a:x=\"4\" "
     "A=\"5\" _=\"6\" b:a=\"7\"/>",
     "", ""},
    {"attribute-order-same-local",
     "<e xmlns:p=\"urn:2\" xmlns:q=\"urn:1\" p:n=\"1\" q:n=\"2\" n=\"3\"/>", "", ""},
    {"xml-attributes",
     "<r xml:lang=\"en\"><e xml:space=\"preserve\" xml:lang=\"fr\" a=\"1\" xmlns:z=\"urn:z\" "
     "z:b=\"2\"/></r>",
     "e", ""},
    {"xml-attributes-not-inherited", "<r xml:lang=\"en\" xml:space=\"preserve\"><e/></r>", "e", ""},
    {"escaping-attributes", "<e a=\"&lt;&amp;&quot;&#9;&#10;&#13;&gt;'\" b=\"x&#x20;y\"/>", "", ""},
    {"escaping-text", "<e>&lt;&amp;&gt;\"'&#13;&#9;\nline</e>", "", ""},
    {"carriage-returns", "<e a=\"1&#13;2&#xd;3&#x0D;\">x&#13;&#10;y&#xD;</e>", "", ""},
    {"non-ascii",
     "<e a=\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\">caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC "
     "\xF0\x9F\x98\x80</e>",
     "", ""},
    {"character-references", "<e a=\"&#xE9;\">&#x1F600;&#233;&#x3C;</e>", "", ""},
    {"comments-and-pis",
     "<?pi-before data?><!--before--><r><!--inside--><?pi in?><e><!-- deep "
     "--></e></r><!--after--><?pi-after?>",
     "", ""},
    {"comments-in-subtree", "<!--before--><r><e><!--inside--><?pi in?></e></r><!--after-->", "e",
     ""},
    {"pi-without-data", "<?empty?><r><?x?></r>", "", ""},
    {"empty-document-element-then-comment", "<!--a--><r/><!--b--><?p after?>", "", ""},
    {"cdata", "<e><![CDATA[<not & markup>]]>tail<![CDATA[]]]]><![CDATA[>]]></e>", "", ""},
    {"white-space-and-mixed", "<r>\n  <e> a  <b/> c </e>\n\t<f/>\n</r>", "", ""},
    {"empty-elements", "<r><e/><f></f><g a=\"\"/></r>", "", ""},
    {"soap-body",
     "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
     "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
     "oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soapenv:Header><t:T "
     "xmlns:t=\"urn:t\"/></soapenv:Header>"
     "<soapenv:Body wsu:Id=\"Body\"><m:Op xmlns:m=\"urn:m\"><m:A xsi:type=\"xsd:string\" "
     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">v</m:A><B "
     "xmlns=\"urn:b\">w</B></m:Op>"
     "</soapenv:Body></soapenv:Envelope>",
     "soapenv:Body", ""},
    {"soap-body-inclusive",
     "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soapenv:Body><m:Op xmlns:m=\"urn:m\">v</m:Op>"
     "</soapenv:Body></soapenv:Envelope>",
     "soapenv:Body", "xsd soapenv"},
    {"xml-namespace-declared",
     "<r xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"><e xml:lang=\"en\"/></r>", "", ""},
};

class CanonicalizerOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(CanonicalizerOracle, EqualsLibxml2) {
  const OracleCase& c = GetParam();
  IXMLDOMDocument doc = Load(c.Xml);
  IXMLDOMNode node = Select(doc, c.Element);
  for (bool comments : {false, true}) {
    SCOPED_TRACE(comments ? "with comments" : "without comments");
    LibxmlResult expected = LibxmlExcC14n(doc, *c.Element ? LibxmlNode(node) : nullptr, comments,
                                          SplitList(c.Inclusive));
    ASSERT_TRUE(expected.Ok);
    EXPECT_EQ(Ours(node, comments, c.Inclusive), expected.Octets);
  }
}

// Loaded as a signature load does it (carriage-return references kept as markers), the octets
// after ShowCrReferenceBytes are libxml2's for the text as it is.
TEST_P(CanonicalizerOracle, MarkersShownEqualLibxml2) {
  const OracleCase& c = GetParam();
  IXMLDOMDocument plain = Load(c.Xml);
  IXMLDOMDocument hidden = Load(HideCrReferences(c.Xml));
  LibxmlResult expected =
      LibxmlExcC14n(plain, *c.Element ? LibxmlNode(Select(plain, c.Element)) : nullptr, false,
                    SplitList(c.Inclusive));
  ASSERT_TRUE(expected.Ok);
  const std::string ours = Ours(Select(hidden, c.Element), false, c.Inclusive);
  const TkxByteArray shown = ShowCrReferenceBytes(TkxByteArray(ours.begin(), ours.end()));
  EXPECT_EQ(AsString(shown), expected.Octets);
}

// Written to a sink in pieces of any bound, the same octets as the buffer-returning call.
TEST_P(CanonicalizerOracle, SinkPiecesJoinToTheBufferOctets) {
  struct TJoin : TkxCanonicalSink {
    void Write(const char* Data, std::size_t Size) override {
      Largest = std::max(Largest, Size);
      Joined.append(Data, Size);
    }
    std::string Joined;
    std::size_t Largest = 0;
  };
  const OracleCase& c = GetParam();
  IXMLDOMDocument doc = Load(c.Xml);
  IXMLDOMNode node = Select(doc, c.Element);
  for (bool comments : {false, true}) {
    const std::string whole = Ours(node, comments, c.Inclusive);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{4096}}) {
      SCOPED_TRACE(std::to_string(chunk) + (comments ? " with comments" : ""));
      std::unique_ptr<TkxCanonicalizer20010315Excl> ours;
      if (comments)
        ours = std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
      else
        ours = std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
      ours->SetChunkSize(chunk);
      TJoin sink;
      ours->CanonicalizeTo(node, c.Inclusive, sink);
      EXPECT_EQ(sink.Joined, whole);
      EXPECT_LE(sink.Largest, chunk);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, CanonicalizerOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& Info) {
                           std::string name = Info.param.Name;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// Namespace names that hold characters canonical form escapes, written with entity and
// character references. The oracle is libxml2 parsing the text itself with entity replacement,
// so that it also checks the names the DOM gives. libxml2's canonicalization writes a namespace
// name between quotes as it is (unescaped), so the names in its tree are escaped first as
// canonical form escapes attribute values; that also lets its URI check accept "<" and quotes
// (it refuses names it cannot parse as a URI, which leaves out ">", spaces and a second "#").
std::string EscapedAsAttributeValue(const xmlChar* Value) {
  std::string out;
  for (const xmlChar* c = Value; *c; ++c) {
    switch (*c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += static_cast<char>(*c);
    }
  }
  return out;
}

LibxmlResult LibxmlOwnExcC14n(const std::string& Text, const std::string& Tag, bool WithComments,
                              const std::vector<std::string>& Inclusive) {
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadMemory(Text.data(), static_cast<int>(Text.size()), nullptr, "UTF-8",
                    XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!doc) return {false, std::string()};
  xmlNodePtr selected = nullptr;
  for (xmlNodePtr n = xmlDocGetRootElement(doc.get()); n;) {
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
        const std::string escaped = EscapedAsAttributeValue(ns->href);
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = xmlStrdup(reinterpret_cast<const xmlChar*>(escaped.c_str()));
      }
      std::string name = n->ns && n->ns->prefix
                             ? std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":"
                             : std::string();
      name += reinterpret_cast<const char*>(n->name);
      if (!selected && name == Tag) selected = n;
    }
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next) n = n->parent;
    if (n) n = n->next;
  }
  if (!Tag.empty() && !selected) return {false, std::string()};
  struct Subtree {
    xmlNodePtr Root;
    static int Visible(void* Data, xmlNodePtr N, xmlNodePtr Parent) {
      for (xmlNodePtr p = N->type == XML_NAMESPACE_DECL ? Parent : N; p; p = p->parent)
        if (p == static_cast<Subtree*>(Data)->Root) return 1;
      return 0;
    }
  } subtree{selected};
  std::vector<xmlChar*> prefixes;
  for (const std::string& p : Inclusive)
    prefixes.push_back(const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>(p.c_str())));
  prefixes.push_back(nullptr);
  std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> out(xmlAllocOutputBuffer(nullptr),
                                                                    xmlOutputBufferClose);
  if (xmlC14NExecute(doc.get(), selected ? Subtree::Visible : nullptr,
                     selected ? &subtree : nullptr, XML_C14N_EXCLUSIVE_1_0,
                     Inclusive.empty() ? nullptr : prefixes.data(), WithComments ? 1 : 0,
                     out.get()) < 0)
    return {false, std::string()};
  return {true, std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())),
                            xmlOutputBufferGetSize(out.get()))};
}

constexpr OracleCase kNamespaceNameCases[] = {
    {"ampersand-spellings",
     "<r xmlns:a=\"urn:x?a=1&amp;b=2&#38;c=&#x26;d\"><a:e Id=\"1\"><a:f/></a:e></r>", "a:e", ""},
    {"ampersand-spellings-document",
     "<r xmlns:a=\"urn:x?a=1&amp;b=2&#38;c=&#x26;d\"><a:e Id=\"1\"><a:f/></a:e></r>", "", ""},
    {"less-than-and-quotes",
     "<a:r xmlns:a=\"urn:a&lt;&#60;b&quot;&#x22;c&apos;&#39;\"><a:e/></a:r>", "a:e", ""},
    {"default-name-escaped-and-undeclared",
     "<r xmlns=\"urn:d?x=&amp;y&lt;&quot;\"><e xmlns=\"\"><f xmlns=\"urn:d?x=&#38;y&#60;&#34;\"/>"
     "</e></r>",
     "", ""},
    {"white-space-references",
     "<r xmlns:a=\"urn:t&#9;\" xmlns:b=\"urn:n&#10;\" xmlns:c=\"urn:c&#13;\"><a:e b:x=\"1\" "
     "c:y=\"2\"/></r>",
     "a:e", ""},
    {"same-name-two-spellings",
     "<p:r xmlns:p=\"urn:&amp;\"><e xmlns:p=\"urn:&#38;\"><p:f/></e></p:r>", "", ""},
    {"inclusive-escaped-names",
     "<r xmlns:p=\"urn:p&amp;q\" xmlns:q=\"urn:&lt;q\" xmlns=\"urn:d&quot;\"><e Id=\"x\"/></r>",
     "e", "p #default"},
};

class CanonicalizerNamespaceNames : public ::testing::TestWithParam<OracleCase> {};

TEST_P(CanonicalizerNamespaceNames, EqualLibxml2ReadingTheTextItself) {
  const OracleCase& c = GetParam();
  IXMLDOMDocument plain = Load(c.Xml);
  IXMLDOMDocument hidden = Load(HideCrReferences(c.Xml));
  for (bool comments : {false, true}) {
    SCOPED_TRACE(comments ? "with comments" : "without comments");
    const LibxmlResult expected =
        LibxmlOwnExcC14n(c.Xml, c.Element, comments, SplitList(c.Inclusive));
    ASSERT_TRUE(expected.Ok);
    EXPECT_EQ(Ours(Select(plain, c.Element), comments, c.Inclusive), expected.Octets);
    const std::string ours = Ours(Select(hidden, c.Element), comments, c.Inclusive);
    EXPECT_EQ(AsString(ShowCrReferenceBytes(TkxByteArray(ours.begin(), ours.end()))),
              expected.Octets);
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, CanonicalizerNamespaceNames,
                         ::testing::ValuesIn(kNamespaceNameCases),
                         [](const ::testing::TestParamInfo<OracleCase>& Info) {
                           std::string name = Info.param.Name;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST(CanonicalizerOracleSize, ThousandLevelsDeep) {
  std::string xml;
  for (int i = 0; i < 1000; ++i)
    xml += (i % 3 == 0 ? "<p:e xmlns:p=\"urn:" + std::to_string(i % 7) + "\" a=\"" +
                             std::to_string(i) + "\">"
                       : std::string("<e>"));
  xml += "leaf";
  for (int i = 999; i >= 0; --i) xml += (i % 3 == 0 ? "</p:e>" : "</e>");
  IXMLDOMDocument doc = Load(xml);
  EXPECT_EQ(Ours(doc, false, ""), LibxmlExcC14n(doc, nullptr, false, {}).Octets);
  // A subtree 500 levels down: its ancestors' bindings are collected from 500 elements.
  IXMLDOMNode deep = doc.documentElement();
  for (int i = 0; i < 500; ++i) deep = deep.firstChild();
  const std::string ours = Ours(deep, false, "");
  EXPECT_EQ(ours, LibxmlExcC14n(doc, LibxmlNode(deep), false, {}).Octets);
  EXPECT_NE(ours.find("leaf"), std::string::npos);
}

TEST(CanonicalizerOracleSize, SeveralMegabytes) {
  std::string xml =
      "<s:Envelope xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:Body u:Id=\"b\"><o:Orders "
      "xmlns:o=\"urn:o\">";
  for (int i = 0; xml.size() < 4 * 1024 * 1024; ++i)
    xml += "<o:Order n=\"" + std::to_string(i) + "\" u:t=\"x&amp;y\"><Item xmlns=\"urn:i\" q=\"" +
           std::to_string(i % 9) + "\">caf\xC3\xA9 &lt;" + std::to_string(i) +
           "&gt;&#13;</Item><o:Note/></o:Order>\n";
  xml += "</o:Orders></s:Body></s:Envelope>";
  IXMLDOMDocument doc = Load(xml);
  IXMLDOMNode body = Select(doc, "s:Body");
  const std::string ours = Ours(body, false, "");
  EXPECT_GT(ours.size(), 4u * 1024 * 1024);
  EXPECT_TRUE(ours == LibxmlExcC14n(doc, LibxmlNode(body), false, {}).Octets);
  EXPECT_TRUE(Ours(doc, true, "") == LibxmlExcC14n(doc, nullptr, true, {}).Octets);
}

}  // namespace
}  // namespace kx
