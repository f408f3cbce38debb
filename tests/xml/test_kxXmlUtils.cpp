// DOM helpers on real parsed documents: attributes and declarations, child searches, text and
// element creation, Id lookup, and the carriage-return marker scheme through parse + serialize.
#include "kxXmlUtils.h"

#include "kxSoapUtils.h"
#include "kxXmlSecurityConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  doc.preserveWhiteSpace(true);
  if (!doc.loadXML(Text))
    ADD_FAILURE() << "parse error: " << doc.parseError().reason() << "\n" << Text;
  return doc;
}

IXMLDOMAttribute Attr(const IXMLDOMElement& Element, const char* Name) {
  IXMLDOMAttribute a = Element.getAttributeNode(Name);
  EXPECT_TRUE(a) << Name;
  return a;
}

TEST(XmlUtilsAttributes, NamespaceDeclarationsAndLocalNames) {
  IXMLDOMDocument doc = Load(R"(<a xmlns="urn:d" xmlns:ds="urn:ds" ds:x=" v " y="w"/>)");
  IXMLDOMElement a = doc.documentElement();
  struct Row {
    const char* Name;
    const char* NamespaceURI;
    const char* LocalName;
  };
  constexpr Row rows[] = {
      {"xmlns", XmlnsNamespaceURI, "xmlns"},
      {"xmlns:ds", XmlnsNamespaceURI, "ds"},
      {"ds:x", "urn:ds", "x"},
      {"y", "", "y"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    IXMLDOMAttribute attr = Attr(a, r.Name);
    EXPECT_EQ(GetAttributeNamespaceURI(attr), r.NamespaceURI);
    EXPECT_EQ(GetAttributeLocalName(attr), r.LocalName);
  }
  // A declaration set on a created element is a declaration before any re-parse too.
  IXMLDOMElement created = doc.createElement("ds:Signature");
  SetAttributeValue(created, "xmlns:ds", "http://www.w3.org/2000/09/xmldsig#");
  SetAttributeValue(created, "xmlns", "urn:default");
  EXPECT_EQ(GetAttributeNamespaceURI(Attr(created, "xmlns:ds")), XmlnsNamespaceURI);
  EXPECT_EQ(GetAttributeLocalName(Attr(created, "xmlns:ds")), "ds");
  EXPECT_EQ(GetAttributeNamespaceURI(Attr(created, "xmlns")), XmlnsNamespaceURI);
  EXPECT_EQ(GetAttributeLocalName(Attr(created, "xmlns")), "xmlns");
}

TEST(XmlUtilsAttributes, ReadSetAndRemove) {
  IXMLDOMDocument doc = Load(R"(<a xmlns:ds="urn:ds" ds:x=" v " y="w"><!--c--></a>)");
  IXMLDOMElement a = doc.documentElement();
  EXPECT_EQ(GetAttributeValueByLocalName(a, "x"), "v");  // trimmed, prefix ignored
  EXPECT_EQ(GetAttributeValueByLocalName(a, "ds"), "urn:ds");
  EXPECT_EQ(GetAttributeValueByLocalName(a, "X"), "");
  EXPECT_EQ(GetAttributeValueByLocalName(IXMLDOMNode(), "x"), "");
  EXPECT_EQ(GetAttributeValueByLocalName(a.firstChild(), "x"), "");  // a comment has no attributes

  EXPECT_EQ(GetAttributeValue(a, "ds:x"), " v ");  // exact qualified name, untrimmed
  EXPECT_EQ(GetAttributeValue(a, "x"), "");
  SetAttributeValue(a, "y", "new");
  SetAttributeValue(a, "wsu:Id", "id-1");
  EXPECT_EQ(GetAttributeValue(a, "y"), "new");
  EXPECT_EQ(GetAttributeValue(a, "wsu:Id"), "id-1");
  SetAttributeValue(a, "y", "");       // removes
  SetAttributeValue(a, "absent", "");  // nothing to remove
  EXPECT_FALSE(a.getAttributeNode("y"));
  EXPECT_FALSE(a.getAttributeNode("absent"));
  EXPECT_EQ(a.attributes().length(), 3);

  EXPECT_THROW(GetAttributeValue(a.firstChild(), "y"), EDOMError);  // not an element
  EXPECT_THROW(SetAttributeValue(IXMLDOMNode(), "y", "v"), EDOMError);
}

TEST(XmlUtilsAttributes, FormatAttribute) {
  EXPECT_EQ(FormatAttribute("Id", "body-1"), "Id=\"body-1\"");
  EXPECT_EQ(FormatAttribute("Id", "  body-1 \t"), "Id=\"body-1\"");
  EXPECT_EQ(FormatAttribute("Id", "   "), "");
  EXPECT_EQ(FormatAttribute("Id", ""), "");
}

// Children of every kind, including white space, before the matches.
constexpr const char* Children =
    "<r xmlns:p=\"urn:p\">\n"
    "  <!--Body--><?Body pi?>Body\n"
    "  <p:Body Id=\" one \"><Inner Id=\"two\"/></p:Body>\n"
    "  <Body xmlns=\"urn:q\" Id=\"three\"/>\n"
    "  <Other p:Id=\"four\"/>\n"
    "</r>";

TEST(XmlUtilsChildren, SearchesDirectChildrenInOrder) {
  IXMLDOMDocument doc = Load(Children);
  IXMLDOMElement r = doc.documentElement();
  IXMLDOMNode first = FindChildElement(r, "Body");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.nodeName(), "p:Body");
  EXPECT_FALSE(FindChildElement(r, "body"));   // case-sensitive
  EXPECT_FALSE(FindChildElement(r, "Inner"));  // direct children only
  EXPECT_FALSE(FindChildElement(IXMLDOMNode(), "Body"));

  EXPECT_EQ(FindChildElementNS(r, "Body", "urn:q").nodeName(), "Body");
  EXPECT_TRUE(IsSameNode(FindChildElementNS(r, "Body", "urn:p"), first));
  EXPECT_FALSE(FindChildElementNS(r, "Body", ""));
  EXPECT_FALSE(FindChildElementNS(IXMLDOMNode(), "Body", "urn:p"));

  EXPECT_TRUE(IsSameNode(FindChildByAttribute(r, "Id", "one"), first));  // compared trimmed
  EXPECT_EQ(GetAttributeValue(FindChildByAttribute(r, "Id", "three"), "xmlns"), "urn:q");
  EXPECT_EQ(FindChildByAttribute(r, "Id", "four").nodeName(), "Other");  // by local name
  EXPECT_FALSE(FindChildByAttribute(r, "Id", "two"));
  EXPECT_FALSE(FindChildByAttribute(r, "Id", ""));
  EXPECT_FALSE(FindChildByAttribute(IXMLDOMNode(), "Id", "one"));

  EXPECT_EQ(GetChildText(r, "Body"), "");
  EXPECT_EQ(GetNodeText(r).substr(0, 4), "Body");  // comments and instructions hold no text
  EXPECT_EQ(GetChildText(r, "Missing"), "");
}

TEST(XmlUtilsChildren, TextElementsRemovalAndIdentity) {
  IXMLDOMDocument doc = Load("<r><v>\r\n\t value \t</v></r>");
  IXMLDOMElement r = doc.documentElement();
  EXPECT_EQ(GetChildText(r, "v"), "value");

  EXPECT_FALSE(AddTextElement(r, "ds:DigestValue", ""));
  AppendText(r, "");
  EXPECT_EQ(r.childNodes().length(), 1);
  IXMLDOMElement digest = AddTextElement(r, "ds:DigestValue", "q2w=");
  ASSERT_TRUE(digest);
  EXPECT_TRUE(IsSameNode(r.lastChild(), digest));
  EXPECT_EQ(digest.baseName(), "DigestValue");
  EXPECT_EQ(digest.namespaceURI(), "");  // bound only after a re-parse
  AppendText(digest, "<&>");
  EXPECT_EQ(GetNodeText(digest), "q2w=<&>");
  EXPECT_EQ(r.xml(),
            "<r><v>\n\t value \t</v><ds:DigestValue>q2w=&lt;&amp;&gt;</ds:DigestValue></r>");

  IXMLDOMNode again = FindChildElement(r, "DigestValue");
  EXPECT_TRUE(IsSameNode(again, digest));
  EXPECT_FALSE(IsSameNode(again, r));
  EXPECT_FALSE(IsSameNode(again, IXMLDOMNode()));
  EXPECT_TRUE(IsSameNode(IXMLDOMNode(), IXMLDOMNode()));

  RemoveNode(digest);
  EXPECT_FALSE(FindChildElement(r, "DigestValue"));
  RemoveNode(digest);  // no parent any more
  RemoveNode(IXMLDOMNode());
  RemoveNode(doc.createElement("loose"));
  EXPECT_EQ(r.childNodes().length(), 1);
}

TEST(XmlUtilsReferences, UriAndIdForms) {
  EXPECT_EQ(UriToId("#Body-1"), "Body-1");
  EXPECT_EQ(UriToId("Body-1"), "Body-1");
  EXPECT_EQ(UriToId("##x"), "#x");
  EXPECT_EQ(UriToId(""), "");
  EXPECT_EQ(IdToUri("Body-1"), "#Body-1");
  EXPECT_EQ(IdToUri(""), "");
}

// Unprefixed Id first in the document, the utility-prefixed one later and deeper.
constexpr const char* Ids =
    "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
    "<e:Header><T Id=\"x\"/><U ID=\"only-plain\"/><Q Id=\"a' or '1'='1\"/></e:Header>"
    "<e:Body><d><d><B wsu:Id=\"x\"/><C Id=\"only-plain\"/></d></d></e:Body>"
    "</e:Envelope>";

// The name of the element found, or "(none)" after the not-found error.
std::string Found(const IXMLDOMNode& Node, const std::string& Reference,
                  const TkxXmlSecurityConfig& Config) {
  try {
    return FindElementById(Node, Reference, Config).nodeName();
  } catch (const EkxSoapMessageError&) {
    return "(none)";
  }
}

void ExpectNotFound(const IXMLDOMNode& Node, const std::string& Reference,
                    const TkxXmlSecurityConfig& Config) {
  try {
    FindElementById(Node, Reference, Config);
    ADD_FAILURE() << "found " << Reference;
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.Message(), "Can not find the specified SOAP data");
    EXPECT_EQ(e.ErrorCode(), -10);
  }
}

TEST(XmlUtilsFindElementById, PrefixedIdWinsThenPlainId) {
  IXMLDOMDocument doc = Load(Ids);
  TkxXmlSecurityConfig config;
  EXPECT_EQ(Found(doc, "#x", config), "B");
  EXPECT_EQ(Found(doc, "x", config), "B");              // without "#"
  EXPECT_EQ(Found(doc, "#x \t", config), "B");          // trimmed after the "#" is taken off
  EXPECT_EQ(Found(doc, "#only-plain", config), "C");    // "ID" is another name
  EXPECT_EQ(Found(doc, "#a' or '1'='1", config), "Q");  // a literal value
  // Any node of the document serves as the starting point.
  IXMLDOMNode header = FindChildElement(doc.documentElement(), "Header");
  EXPECT_EQ(Found(header.firstChild(), "#x", config), "B");

  ExpectNotFound(doc, "#X", config);
  ExpectNotFound(doc, "#", config);
  ExpectNotFound(doc, "  ", config);
  ExpectNotFound(doc, "#y", config);
  ExpectNotFound(IXMLDOMNode(), "#x", config);

  // The Id name and the utility prefix come from the configuration.
  config.SetIdName("ID");
  EXPECT_EQ(Found(doc, "#only-plain", config), "U");
  ExpectNotFound(doc, "#x", config);
  config.SetIdName("Id");
  config.Namespaces().FindNameSpace(kxns::WsseUtility)->SetPrefix("");
  EXPECT_EQ(Found(doc, "#x", config), "T");
  config.Namespaces().FindNameSpace(kxns::WsseUtility)->SetPrefix("u");
  EXPECT_EQ(Found(doc, "#x", config), "T");  // "u:Id" is written nowhere
  config.SetIdName("");
  ExpectNotFound(doc, "#x", config);
}

TEST(XmlUtilsFindElementById, FindsAttributesWrittenBeforeAReparse) {
  IXMLDOMDocument doc = Load("<r><a/></r>");
  TkxXmlSecurityConfig config;
  IXMLDOMElement timestamp = AddTextElement(doc.documentElement(), "wsu:Timestamp", "t");
  SetAttributeValue(timestamp, "wsu:Id", "TS-1");
  EXPECT_TRUE(IsSameNode(FindElementById(doc, "#TS-1", config), timestamp));
  SetAttributeValue(doc.documentElement(), "Id", "root");  // the document element is searched too
  EXPECT_TRUE(IsSameNode(FindElementById(timestamp, "#root", config), doc.documentElement()));
}

TEST(XmlUtilsCrMarkers, HideReplacesOnlyCharacterReferences) {
  const std::string m = CrMarker;
  struct Row {
    const char* Text;
    std::string Expected;
  };
  const Row rows[] = {
      {"<a>x&#13;y</a>", "<a>x" + m + "y</a>"},
      {"&#xd;&#xD;&#XD;&#Xd;", m + m + m + m},
      {"&#x0d;&#x0D;&#X0d;&#X0D;", m + m + m + m},
      {"&#013;&#x00d;&#x000D;&#14;&#xa;&#13&amp;#13;",
       "&#013;&#x00d;&#x000D;&#14;&#xa;&#13&amp;#13;"},
      {"<a b=\"1&#13;2\" c='&#xD;'/>", "<a b=\"1" + m + "2\" c='" + m + "'/>"},
      {"<a><![CDATA[&#13; ]]&#13;]]>&#13;</a>", "<a><![CDATA[&#13; ]]&#13;]]>" + m + "</a>"},
      {"<!-- &#13; --><a/><!--&#xD;-->", "<!-- &#13; --><a/><!--&#xD;-->"},
      {"<?xml version=\"1.0\"?><?pi &#13;?><a>&#13;</a>",
       "<?xml version=\"1.0\"?><?pi &#13;?><a>" + m + "</a>"},
      {"<a>&#13;<!-- unclosed &#13;", "<a>" + m + "<!-- unclosed &#13;"},
      {"<a>&#13;<![CDATA[ unclosed &#13;", "<a>" + m + "<![CDATA[ unclosed &#13;"},
      {"&", "&"},
      {"&#", "&#"},
      {"&#x", "&#x"},
      {"&#x0", "&#x0"},
      {"<", "<"},
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    EXPECT_EQ(HideCrReferences(r.Text), r.Expected);
  }
  EXPECT_EQ(ShowCrReferences(HideCrReferences("a&#13;b&#X0d;c&#xd;")), "a&#xD;b&#xD;c&#xD;");
  EXPECT_EQ(ShowCrReferences("_6adfa1049e6" + m + "_6ADFA1049E6E_"),
            "_6adfa1049e6&#xD;_6ADFA1049E6E_");
  EXPECT_EQ(CrMarkersToCr("MIIB" + m + "\nQ" + m + m), "MIIB\r\nQ\r\r");
}

TEST(XmlUtilsCrMarkers, ShowCrReferenceBytes) {
  auto bytes = [](const std::string& s) { return TkxByteArray(s.begin(), s.end()); };
  const std::string m = CrMarker;
  struct Row {
    std::string In, Out;
  };
  const Row rows[] = {
      {"", ""},
      {m, "&#xD;"},
      {"x" + m + "y" + m, "x&#xD;y&#xD;"},
      {m + m, "&#xD;&#xD;"},
      {"_" + m, "_&#xD;"},                          // a marker right after its own first byte
      {"_6adfa" + m, "_6adfa&#xD;"},                // after a longer false start
      {"_6adfa1049e6e" + m, "&#xD;6adfa1049e6e_"},  // the leftmost of two overlapping ones
      {"<a>x_6adfa1049e6", "<a>x_6adfa1049e6"},     // an incomplete marker at the end
      {"_6adfa1049e6e", "_6adfa1049e6e"},
      {"_6ADFA1049E6E_", "_6ADFA1049E6E_"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.In);
    EXPECT_EQ(ShowCrReferenceBytes(bytes(r.In)), bytes(r.Out));
  }
}

// What a message goes through: hide, parse, serialize, show, and parse once more.
std::string RoundTrip(const std::string& Text) {
  IXMLDOMDocument doc = Load(HideCrReferences(Text));
  return ShowCrReferences(doc.documentElement().xml());
}

TEST(XmlUtilsCrMarkers, ReferencesSurviveParseAndSerialize) {
  const std::string text = "<a b=\"1&#13;2\">line&#13;\nnext&#xD;</a>";
  const std::string once = RoundTrip(text);
  EXPECT_EQ(once, "<a b=\"1&#xD;2\">line&#xD;\nnext&#xD;</a>");
  EXPECT_EQ(RoundTrip(once), once);
  // The reparsed text holds real carriage returns, as a direct parse of the original does.
  IXMLDOMDocument direct = Load(text);
  IXMLDOMDocument reparsed = Load(once);
  EXPECT_EQ(reparsed.documentElement().text(), "line\r\nnext\r");
  EXPECT_EQ(reparsed.documentElement().text(), direct.documentElement().text());
  EXPECT_EQ(GetAttributeValue(reparsed.documentElement(), "b"), "1\r2");
  // Held in the DOM, the value carries markers; a Base64 reader turns them into CRs.
  IXMLDOMDocument held = Load(HideCrReferences(text));
  EXPECT_EQ(CrMarkersToCr(held.documentElement().text()), "line\r\nnext\r");
}

TEST(XmlUtilsCrMarkers, LiteralSectionsStayLiteral) {
  const std::string text = "<a><![CDATA[&#13;]]><!--&#13;--><?p &#xD;?></a>";
  const std::string once = RoundTrip(text);
  EXPECT_EQ(once, text);
  IXMLDOMDocument reparsed = Load(once);
  IXMLDOMElement a = reparsed.documentElement();
  EXPECT_EQ(a.firstChild().nodeType(), NODE_CDATA_SECTION);
  EXPECT_EQ(a.firstChild().nodeValue(), "&#13;");
  EXPECT_EQ(a.firstChild().nextSibling().nodeValue(), "&#13;");
  EXPECT_EQ(a.lastChild().nodeValue(), "&#xD;");
  EXPECT_EQ(a.text(), "&#13;");
}

}  // namespace
}  // namespace kx
