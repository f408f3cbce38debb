// DOM helpers on real parsed documents: attributes and declarations, child searches, text and
// element creation, Id lookup, and the carriage-return marker scheme through parse + serialize.
#include <kxsoap/xml/kxXmlUtils.h>

#include <kxsoap/platform/dom/domLibxml.h>

#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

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

constexpr const char* UtilityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// Plain Ids first in the document, utility Ids later and deeper; the Body's utility Id is
// written under a prefix of the sender's choosing, and W binds "wsu" to another namespace.
const std::string Ids =
    std::string("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:wsu=\"") +
    UtilityNs +
    "\"><e:Header><T Id=\"x\"/><U ID=\"only-plain\"/><Q Id=\"a' or '1'='1\"/>"
    "<W xmlns:wsu=\"urn:not-utility\" wsu:Id=\"foreign\"/><P1 Id=\"twice\"/><P2 Id=\"twice\"/>"
    "<A Id=\"a&amp;b\"/></e:Header>"
    "<e:Body xmlns:ns0=\"" +
    UtilityNs +
    "\" ns0:Id=\"zeep\">"
    "<d><d><B wsu:Id=\"x\"/><C Id=\"only-plain\"/><B2 wsu:Id=\"x\"/><N ns0:Id=\"twice\"/></d></d>"
    "</e:Body></e:Envelope>";

// The name of the element found, or "(none)" after the not-found error (checked to be the
// lookup's error).
std::string Found(const IXMLDOMNode& Node, const std::string& Reference,
                  const TkxXmlSecurityConfig& Config) {
  try {
    return FindElementById(Node, Reference, Config).nodeName();
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.Message(), "Can not find the specified SOAP data");
    EXPECT_EQ(e.ErrorCode(), -10);
    return "(none)";
  }
}

TEST(XmlUtilsFindElementById, UtilityIdByNamespaceWinsThenPlainId) {
  IXMLDOMDocument doc = Load(Ids);
  struct Row {
    const char* Prefix;  // of the utility namespace in the configuration
    const char* IdName;
    const char* Reference;
    const char* Expected;
  };
  constexpr Row rows[] = {
      {"wsu", "Id", "#x", "B"},             // the utility Id, though a plain one comes first
      {"wsu", "Id", "x", "B"},              // without "#"
      {"wsu", "Id", "#x \t", "B"},          // trimmed after the "#" is taken off
      {"wsu", "Id", "#zeep", "e:Body"},     // the sender's prefix, bound to the utility namespace
      {"wsu", "Id", "#twice", "N"},         // a utility Id anywhere beats plain ones before it
      {"wsu", "Id", "#only-plain", "C"},    // "ID" is another name
      {"wsu", "Id", "#a' or '1'='1", "Q"},  // a literal value
      {"wsu", "Id", "#a&b", "A"},           // compared with the parsed value
      {"wsu", "Id", "#foreign", "(none)"},  // "wsu" bound to another namespace there
      {"wsu", "Id", "#X", "(none)"},
      {"wsu", "Id", "#", "(none)"},
      {"wsu", "Id", "  ", "(none)"},
      {"wsu", "Id", "#y", "(none)"},
      {"wsu", "ID", "#only-plain", "U"},  // the Id name comes from the configuration
      {"wsu", "ID", "#x", "(none)"},
      {"u", "Id", "#x", "B"},  // matched by namespace whatever prefix is configured
      {"u", "Id", "#zeep", "e:Body"},
      // An empty utility prefix makes the plain Id a utility Id: the first in document order.
      {"", "Id", "#x", "T"},
      {"", "Id", "#twice", "P1"},
      {"wsu", "", "#x", "(none)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.Prefix) + " " + r.IdName + " " + r.Reference);
    TkxXmlSecurityConfig config;
    config.Namespaces().FindNameSpace(kxns::WsseUtility)->SetPrefix(r.Prefix);
    config.SetIdName(r.IdName);
    EXPECT_EQ(Found(doc, r.Reference, config), r.Expected);
  }
  // Any node of the document serves as the starting point; an empty handle finds nothing.
  TkxXmlSecurityConfig config;
  IXMLDOMNode header = FindChildElement(doc.documentElement(), "Header");
  EXPECT_EQ(Found(header.firstChild(), "#x", config), "B");
  EXPECT_EQ(Found(doc.documentElement(), "#zeep", config), "e:Body");
  EXPECT_EQ(Found(IXMLDOMNode(), "#x", config), "(none)");
}

TEST(XmlUtilsFindElementById, AttributesSetByNameBeforeAReparse) {
  IXMLDOMDocument doc =
      Load(std::string("<r xmlns:wsu=\"") + UtilityNs + "\"><a Id=\"TS-1\"/></r>");
  TkxXmlSecurityConfig config;
  // Set by name, these attributes have no namespace binding: the configured prefix decides.
  IXMLDOMElement timestamp = AddTextElement(doc.documentElement(), "wsu:Timestamp", "t");
  SetAttributeValue(timestamp, "wsu:Id", "TS-1");
  IXMLDOMElement other = AddTextElement(doc.documentElement(), "Other", "o");
  SetAttributeValue(other, "xmlns:ns0", UtilityNs);
  SetAttributeValue(other, "ns0:Id", "O-1");
  EXPECT_TRUE(IsSameNode(FindElementById(doc, "#TS-1", config), timestamp));  // beats the plain Id
  EXPECT_EQ(Found(doc, "#O-1", config), "(none)");
  EXPECT_EQ(GetUtilityIdValue(timestamp, config), "TS-1");
  EXPECT_EQ(GetUtilityIdValue(other, config), "");
  config.Namespaces().FindNameSpace(kxns::WsseUtility)->SetPrefix("ns0");
  EXPECT_TRUE(IsSameNode(FindElementById(doc, "#O-1", config), other));
  EXPECT_EQ(Found(doc, "#TS-1", config), "a");  // "wsu:Id" is now just another name
  // An attribute created with its namespace is bound at once and counts by namespace.
  IXMLDOMElement bound = AddTextElement(doc.documentElement(), "Bound", "b");
  bound.setAttributeNode(IXMLDOMAttribute(doc.createNode(NODE_ATTRIBUTE, "ns9:Id", UtilityNs)));
  SetAttributeValue(bound, "ns9:Id", "B-1");
  EXPECT_TRUE(IsSameNode(FindElementById(doc, "#B-1", config), bound));
  SetAttributeValue(doc.documentElement(), "Id", "root");  // the document element is searched too
  EXPECT_TRUE(IsSameNode(FindElementById(timestamp, "#root", config), doc.documentElement()));

  // Serialized and parsed again, all of them are bound to the utility namespace.
  IXMLDOMDocument reparsed = Load(doc.xml());
  TkxXmlSecurityConfig defaults;
  EXPECT_EQ(Found(reparsed, "#TS-1", defaults), "wsu:Timestamp");
  EXPECT_EQ(Found(reparsed, "#O-1", defaults), "Other");
  EXPECT_EQ(Found(reparsed, "#B-1", defaults), "Bound");
}

TEST(XmlUtilsFindElementById, UtilityIdValueOfAnElement) {
  IXMLDOMDocument doc = Load(Ids);
  TkxXmlSecurityConfig config;
  IXMLDOMNode header = FindChildElement(doc.documentElement(), "Header");
  IXMLDOMNode body = FindChildElement(doc.documentElement(), "Body");
  EXPECT_EQ(GetUtilityIdValue(body, config), "zeep");
  EXPECT_EQ(GetUtilityIdValue(FindChildElement(header, "W"), config), "");  // another namespace
  EXPECT_EQ(GetUtilityIdValue(FindChildElement(header, "T"), config), "");  // plain Id
  EXPECT_EQ(GetUtilityIdValue(header, config), "");
  IXMLDOMDocument spaced = Load(std::string("<r xmlns:p=\"") + UtilityNs + "\" p:Id=\" v \"/>");
  EXPECT_EQ(GetUtilityIdValue(spaced.documentElement(), config), " v ");  // untrimmed
  EXPECT_THROW(GetUtilityIdValue(IXMLDOMNode(), config), EDOMError);
  EXPECT_THROW(GetUtilityIdValue(doc, config), EDOMError);
}

// Id values are counted from the parse's list of candidates while the tree is as parsed, and by
// a walk once it changed; both must give what a walk gives (a name that no attribute carries
// forces the walk).
TEST(XmlUtilsCountIdValues, ParsedListAndWalkAgreeAfterEveryKindOfChange) {
  const std::string text = std::string("<r xmlns:u=\"") + UtilityNs +
                           "\"><a u:Id=\"x\" Id=\"x\"/><b ID=\"y\"><c xml:id=\"x\"/></b>"
                           "<d id=\"x\" iD=\"z\"/><e Idx=\"w\"/><f Id=\" y \"/></r>";
  using TChange = void (*)(IXMLDOMDocument&);
  const std::pair<const char*, TChange> changes[] = {
      {"none", [](IXMLDOMDocument&) {}},
      {"Id element removed",
       [](IXMLDOMDocument& d) {
         d.documentElement().removeChild(d.documentElement().firstChild());
       }},
      {"Id elements dropped by text",
       [](IXMLDOMDocument& d) { d.documentElement().childNodes().item(1).text("t"); }},
      {"Id set on an element without one",
       [](IXMLDOMDocument& d) { IXMLDOMElement(d.documentElement()).setAttribute("Id", "y"); }},
      {"Id value changed",
       [](IXMLDOMDocument& d) {
         IXMLDOMElement(d.documentElement().lastChild()).setAttribute("Id", "x");
       }},
      {"Id attribute removed",
       [](IXMLDOMDocument& d) {
         IXMLDOMElement(d.documentElement().firstChild()).removeAttribute("Id");
       }},
      {"copy with Ids inserted",
       [](IXMLDOMDocument& d) {
         d.documentElement().appendChild(d.documentElement().childNodes().item(1).cloneNode(true));
       }},
      {"Id element replaced",
       [](IXMLDOMDocument& d) {
         IXMLDOMElement fresh = d.createElement("g");
         fresh.setAttribute("ID", "q");
         d.documentElement().replaceChild(fresh, d.documentElement().childNodes().item(2));
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    IXMLDOMDocument doc = Load(text);
    ASSERT_NE(LibxmlParsedIdElements(doc), nullptr);
    change(doc);
    EXPECT_EQ(LibxmlParsedIdElements(doc) != nullptr, std::string(name) == "none");
    for (const char* idName : {"", "Id", "u:Id"}) {
      SCOPED_TRACE(idName);
      EXPECT_EQ(CountIdValues(doc, idName), CountIdValues(doc, "NoSuchAttribute"));
    }
  }
  // As parsed: "x" on a (once: u:Id and Id) and c; "y" on b; " y " on f, untrimmed; a plain
  // "id" or "iD" is no Id attribute.
  const std::unordered_map<std::string, int> expected{{"x", 2}, {"y", 1}, {" y ", 1}};
  EXPECT_EQ(CountIdValues(Load(text), "Id"), expected);
  // Another IdName that parsed attributes can carry is counted by the walk.
  EXPECT_EQ(CountIdValues(Load(text), "Idx").at("w"), 1);
}

// The list gives every attribute CountIdValues counts, in document order, by the name as
// written, and the element's path of qualified names with "[n]" among same-named siblings.
TEST(XmlUtilsListIdAttributes, EveryKindInDocumentOrderWithQualifiedPaths) {
  const std::string text = std::string("<s:r xmlns:s=\"urn:s\" xmlns:u=\"") + UtilityNs +
                           "\"><a u:Id=\"x\" Id=\"x\"/><b ID=\"y\"><c xml:id=\"x\"/></b>"
                           "<d id=\"x\" iD=\"z\"/><e Idx=\"w\"/><b/><b><s:f Id=\" y \"/></b></s:r>";
  IXMLDOMDocument doc = Load(text);
  struct Row {
    const char* Path;
    const char* Name;
    const char* Value;
  };
  const Row expected[] = {
      {"/s:r/a", "u:Id", "x"},        {"/s:r/a", "Id", "x"},          {"/s:r/b[1]", "ID", "y"},
      {"/s:r/b[1]/c", "xml:id", "x"}, {"/s:r/b[3]/s:f", "Id", " y "},
  };
  const std::vector<TkxIdAttribute> ids = ListIdAttributes(doc, "Id");
  ASSERT_EQ(ids.size(), std::size(expected));
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(QualifiedElementPath(ids[i].Element), expected[i].Path);
    EXPECT_EQ(ids[i].Name, expected[i].Name);
    EXPECT_EQ(ids[i].Value, expected[i].Value);
  }
  // The local-name path is unchanged beside it.
  EXPECT_EQ(ElementPath(ids[4].Element), "/r/b[3]/f");

  // The same attributes the count sees, also after a change and for another IdName.
  IXMLDOMElement(doc.documentElement().lastChild()).setAttribute("u:Id", "v");
  for (const char* idName : {"Id", "Idx"}) {
    SCOPED_TRACE(idName);
    std::unordered_map<std::string, std::vector<IXMLDOMNode>> elements;
    for (const TkxIdAttribute& id : ListIdAttributes(doc, idName)) {
      auto& list = elements[id.Value];
      if (list.empty() || !IsSameNode(list.back(), id.Element)) list.push_back(id.Element);
    }
    std::unordered_map<std::string, int> counts;
    for (const auto& [value, list] : elements) counts[value] = static_cast<int>(list.size());
    EXPECT_EQ(counts, CountIdValues(doc, idName));
  }
  EXPECT_TRUE(ListIdAttributes(IXMLDOMDocument(), "Id").empty());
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
      // Decimal with leading zeros and a longer hex form stay; so does a reference cut short.
      {"&#0013;&#x0D;&#x00D;&#0d;", "&#0013;" + m + "&#x00D;&#0d;"},
      {"a&#13", "a&#13"},
      {"a&#xD", "a&#xD"},
      {"a&#x0d", "a&#x0d"},
      {"a&", "a&"},
      {"&#13;&", m + "&"},
      // References cut by a literal section stay; ones right before and after it are replaced.
      {"&#1<!---->3;&#13;", "&#1<!---->3;" + m},
      {"&#13;<!--&#13;-->&#13;", m + "<!--&#13;-->" + m},
      {"<![CDATA[x]]>&#13;<![CDATA[&#13;]]>", "<![CDATA[x]]>" + m + "<![CDATA[&#13;]]>"},
      {"<![CDATA[ ]]&#13;]]]]>&#xD;", "<![CDATA[ ]]&#13;]]]]>" + m},
      {"<?pi ?&#13;?>&#13;", "<?pi ?&#13;?>" + m},
      {"<!-->&#13;-->&#13;", "<!-->&#13;-->" + m},  // "<!-->" does not close the comment
      {"<!DOCTYPE a>&#13;<a>&#13;</a>", "<!DOCTYPE a>" + m + "<a>" + m + "</a>"},
      {"<![CDATA&#13;", "<![CDATA" + m},  // not a CDATA opening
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

// The marker rules spelled out one character at a time, to compare the scan with.
std::string HideOneByOne(const std::string& Text) {
  struct Section {
    const char* Open;
    const char* Close;
  };
  constexpr Section sections[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  constexpr const char* references[] = {"&#13;", "&#xd;", "&#x0d;"};
  std::string out;
  size_t i = 0;
  while (i < Text.size()) {
    bool done = false;
    for (const Section& s : sections) {
      const size_t open = std::strlen(s.Open);
      if (done || Text.compare(i, open, s.Open) != 0) continue;
      const size_t close = Text.find(s.Close, i + open);
      const size_t end = close == std::string::npos ? Text.size() : close + std::strlen(s.Close);
      out.append(Text, i, end - i);
      i = end;
      done = true;
    }
    for (const char* r : references) {
      const size_t length = std::strlen(r);
      if (done || !SameText(Text.substr(i, length), r)) continue;
      out += CrMarker;
      i += length;
      done = true;
    }
    if (!done) out += Text[i++];
  }
  return out;
}

// Texts glued from pieces that form references, markers and section delimiters across their
// boundaries; the same seed gives the same texts.
std::vector<std::string> GluedTexts(int Count) {
  constexpr const char* pieces[] = {
      "&#13;",  "&#xD;",    "&#xd;",     "&#X0d;",   "&#x0D;", "&#0013;", "&#x00D;", "&",
      "&#",     "&#1",      "&#x",       "&#x0",     "1",      "3",       "3;",      "d;",
      "D",      ";",        "x",         "<",        "<!",     "<!-",     "<!--",    "-->",
      "--",     ">",        "<![CDATA[", "<![CDATA", "]]>",    "]]",      "]",       "<?",
      "?>",     "?",        "<a b=\"",   "\"/>",     "a",      " ",       "\r\n",    CrMarker,
      "_6adfa", "1049e6e_", "_"};
  constexpr size_t count = sizeof(pieces) / sizeof(pieces[0]);
  std::vector<std::string> texts;
  uint32_t state = 0x13d;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int t = 0; t < Count; ++t) {
    std::string text;
    for (uint32_t n = next() % 16; n > 0; --n) text += pieces[next() % count];
    texts.push_back(std::move(text));
  }
  return texts;
}

TEST(XmlUtilsCrMarkers, ScansAgreeWithTheRulesOnGluedTexts) {
  const std::string m = CrMarker;
  for (const std::string& text : GluedTexts(20000)) {
    SCOPED_TRACE(text);
    ASSERT_EQ(HideCrReferences(text), HideOneByOne(text));
    ASSERT_EQ(ShowCrReferences(text), ReplaceAll(text, m, "&#xD;"));
    ASSERT_EQ(CrMarkersToCr(text), ReplaceAll(text, m, "\r"));
    const std::string shown = ReplaceAll(text, m, "&#xD;");
    // Copied, and rewritten in place.
    const TkxByteArray in(text.begin(), text.end());
    ASSERT_EQ(ShowCrReferenceBytes(in), TkxByteArray(shown.begin(), shown.end()));
    ASSERT_EQ(ShowCrReferenceBytes(TkxByteArray(in)), TkxByteArray(shown.begin(), shown.end()));
  }
}

// The in-place forms give the copies' texts, and the hidden text comes back byte for byte: on
// each glued text, and on all of them as one long text.
TEST(XmlUtilsCrMarkers, InPlaceFormsAgreeWithTheCopies) {
  std::vector<std::string> texts = GluedTexts(20000);
  std::string all;
  for (const std::string& text : texts) all += text;
  texts.push_back(all);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 200));
    std::string inPlace = text;
    {
      TkxHiddenCrReferences hidden(inPlace);
      ASSERT_EQ(inPlace, HideCrReferences(text));
    }
    ASSERT_EQ(inPlace, text);
    ASSERT_EQ(ShowCrReferences(std::string(text)), ShowCrReferences(text));
  }
  // Restored early, then left alone by the destructor.
  std::string text = "<a>&#13;</a>";
  TkxHiddenCrReferences hidden(text);
  EXPECT_EQ(text, "<a>" + std::string(CrMarker) + "</a>");
  hidden.Restore();
  EXPECT_EQ(text, "<a>&#13;</a>");
  hidden.Restore();
  EXPECT_EQ(text, "<a>&#13;</a>");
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
    const TkxByteArray in = bytes(r.In);
    EXPECT_EQ(ShowCrReferenceBytes(in), bytes(r.Out));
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
