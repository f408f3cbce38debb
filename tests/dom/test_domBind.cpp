// Namespace binding in place, against its oracle: the text round trip (loadXML of the
// document's own xml). Every case is built twice, once for each way, and both must give the same
// result (see domBindOracle.h); the table also fixes which cases are bound in place.
#include "domBindOracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kx {
namespace {

using namespace bindoracle;
using TBuild = std::function<void(IXMLDOMDocument&)>;

void Load(IXMLDOMDocument& D, const std::string& Text) {
  ASSERT_TRUE(D.loadXML(Text)) << D.parseError().reason();
}

IXMLDOMElement Root(IXMLDOMDocument& D) { return D.documentElement(); }

IXMLDOMElement Append(IXMLDOMNode Parent, const std::string& Name) {
  IXMLDOMElement e = Parent.ownerDocument().createElement(Name);
  Parent.appendChild(e);
  return e;
}

IXMLDOMElement First(const IXMLDOMNode& Parent) { return IXMLDOMElement(Parent.firstChild()); }

struct TCase {
  const char* Name;
  bool InPlace;  // the binding is done without the round trip
  bool Ok;       // the round trip parses
  TBuild Build;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"prefixed element and attribute under an ancestor's declaration", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<s:E xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:H/></s:E>");
         IXMLDOMElement e = Append(First(Root(d)), "s:Sec");
         e.setAttribute("u:Id", "I1");
         e.setAttribute("plain", "p");
         Append(e, "s:Inner").setAttribute("s:must", "1");
       }},
      {"declaration set on the element itself", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         IXMLDOMElement sig = Append(Root(d), "ds:Signature");
         sig.setAttribute("xmlns:ds", "urn:ds");
         sig.setAttribute("ds:a", "v");
         Append(Append(sig, "ds:SignedInfo"), "ds:Reference");
       }},
      {"created with a namespace", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:other\"/>");
         IXMLDOMNode e = d.createNode(NODE_ELEMENT, "p:e", "urn:p");
         Root(d).appendChild(e);
         IXMLDOMElement(e).setAttributeNode(
             IXMLDOMAttribute(d.createNode(NODE_ATTRIBUTE, "q:a", "urn:q")));
         Append(e, "p:child");
         Root(d).setAttributeNode(
             IXMLDOMAttribute(d.createNode(NODE_ATTRIBUTE, "p:b", "urn:other")));
         Root(d).setAttributeNode(IXMLDOMAttribute(d.createNode(NODE_ATTRIBUTE, "r:c", "urn:r")));
       }},
      {"default namespace and its undeclaration", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns=\"urn:d\"><u xmlns=\"\"/></r>");
         Append(Root(d), "x").setAttribute("a", "1");
         Append(First(Root(d)), "y");
         IXMLDOMElement z = Append(Root(d), "z");
         z.setAttribute("xmlns", "");
         Append(z, "w");
         IXMLDOMElement v = Append(z, "v");
         v.setAttribute("xmlns", "urn:v");
         Append(v, "t");
       }},
      {"redeclared prefix", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<p:r xmlns:p=\"urn:1\"><p:i xmlns:p=\"urn:2\"/></p:r>");
         Append(First(Root(d)), "p:deep").setAttribute("p:a", "x");
         Append(Root(d), "p:shallow").setAttribute("p:a", "y");
       }},
      {"xml:lang and xml:space by name", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         IXMLDOMElement e = Append(Root(d), "e");
         e.setAttribute("xml:lang", "de-CH");
         e.setAttribute("xml:space", "preserve");
         Append(e, "xml:element");
       }},
      {"fragment and deep nesting of created elements", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\"/>");
         IXMLDOMDocumentFragment f = d.createDocumentFragment();
         IXMLDOMNode parent = f;
         for (int i = 0; i < 3000; ++i) parent = Append(parent, i % 2 ? "p:n" : "n");
         f.appendChild(d.createElement("p:sibling"));
         Root(d).appendChild(f);
       }},
      {"document built without parsing", true, true,
       [](IXMLDOMDocument& d) {
         IXMLDOMElement r = d.createElement("s:Envelope");
         d.appendChild(d.createProcessingInstruction("app", "x=1"));
         d.appendChild(r);
         r.setAttribute("xmlns:s", "urn:s");
         r.setAttribute("note", "caf\xC3\xA9 \xE2\x82\xAC \"q\" <&> \t\r\n");
         Append(r, "s:Body").appendChild(d.createTextNode("text \xC3\xA9 & < > \r\n"));
         r.appendChild(d.createComment(" c "));
         r.appendChild(d.createCDATASection("a < b"));
         r.appendChild(d.createTextNode("after CDATA"));
       }},
      {"parsed element moved under a default namespace", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><a/><b xmlns=\"urn:b\"/></r>");
         IXMLDOMNode a = Root(d).firstChild();
         Root(d).lastChild().appendChild(a);
       }},
      {"bound element moved under an equal declaration", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\"><s xmlns:p=\"urn:p\"><p:c p:a=\"1\"/></s></r>");
         Root(d).appendChild(First(Root(d)).firstChild());
       }},
      {"bound element moved out of its declaration's scope", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><s xmlns:p=\"urn:p\"><p:c/></s></r>");
         Root(d).appendChild(First(Root(d)).firstChild());
       }},
      {"declaration removed while in use", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\"><p:c/></r>");
         Root(d).removeAttribute("xmlns:p");
       }},
      {"prefix bound to another namespace by the element itself", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:1\"><e p:a=\"v\"/></r>");
         First(Root(d)).setAttribute("xmlns:p", "urn:2");
       }},
      {"undeclared element prefix", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Append(Root(d), "e"), "u:x");
       }},
      {"undeclared attribute prefix", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\"/>");
         Append(Root(d), "p:e").setAttribute("q:a", "1");
       }},
      {"xmlns prefix on an element", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "xmlns:e");
       }},
      {"attributes equal once bound", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:x\" xmlns:q=\"urn:x\"/>");
         IXMLDOMElement e = Append(Root(d), "e");
         e.setAttribute("p:a", "1");
         e.setAttribute("q:a", "2");
       }},
      {"text appended next to text", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r>one</r>");
         Root(d).appendChild(d.createTextNode("two"));
       }},
      {"empty text node", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><a/></r>");
         Root(d).insertBefore(d.createTextNode(""), Root(d).firstChild());
       }},
      {"white space not preserved", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\">\n  <a> </a>\n</r>");
         d.preserveWhiteSpace(false);
         Append(Root(d), "p:x");
       }},
      {"entity reference", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r>a</r>");
         Root(d).appendChild(d.createEntityReference("amp"));
       }},
      {"undeclared entity reference", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Root(d).appendChild(d.createEntityReference("nbsp"));
       }},
      {"xml:id", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("xml:id", "i1");
       }},
      {"xml:id that is no name", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("xml:id", "1 2");
       }},
      {"declaration of the xml prefix", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("xmlns:xml", "http://www.w3.org/XML/1998/namespace");
       }},
      {"namespace name that is no URI", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("xmlns:p", "urn:a b");
       }},
      {"namespace name with markup characters", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("xmlns:p", "urn:a?b=1&amp;c=\"2\"");
       }},
      {"empty prefixed declaration", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("xmlns:p", "");
       }},
      {"the xmlns namespace declared", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("xmlns", "http://www.w3.org/2000/xmlns/");
       }},
      {"control character in text", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").text("bell \x07");
       }},
      {"noncharacter in an attribute", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Append(Root(d), "e").setAttribute("a", "\xEF\xBF\xBF");
       }},
      {"comment with a double hyphen", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Root(d).appendChild(d.createComment("a--b"));
       }},
      {"comment ending in a hyphen", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Root(d).appendChild(d.createComment("a-"));
       }},
      {"CDATA holding its end marker", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Root(d).appendChild(d.createCDATASection("a]]>b"));
       }},
      {"CDATA next to CDATA", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><![CDATA[a]]></r>");
         Root(d).appendChild(d.createCDATASection("b"));
       }},
      {"carriage return in a comment", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Root(d).appendChild(d.createComment("a\r\nb"));
       }},
      {"processing instruction named xml", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Root(d).appendChild(d.createProcessingInstruction("XmL", "v"));
       }},
      {"processing instruction data with leading space", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r/>");
         Root(d).appendChild(d.createProcessingInstruction("pi", "  data"));
       }},
      {"no document element", false, false,
       [](IXMLDOMDocument& d) { d.appendChild(d.createComment("only")); }},
      {"parse error before", true, true,
       [](IXMLDOMDocument& d) {
         EXPECT_FALSE(d.loadXML("<unclosed>"));
         IXMLDOMElement r = d.createElement("p:r");
         r.setAttribute("xmlns:p", "urn:p");
         d.appendChild(r);
       }},
      {"deeper than allowed", false, false,
       [](IXMLDOMDocument& d) {
         d.setProperty("MaxElementDepth", "4");
         Load(d, "<a><b><c/></b></a>");
         Append(First(First(Root(d))), "d").appendChild(d.createElement("e"));
       }},
      {"as deep as allowed", true, true,
       [](IXMLDOMDocument& d) {
         d.setProperty("MaxElementDepth", "4");
         Load(d, "<a><b><c/></b></a>");
         Append(First(First(Root(d))), "d");
       }},
      {"more attributes than allowed", false, false,
       [](IXMLDOMDocument& d) {
         d.setProperty("MaxElementAttributes", "3");
         Load(d, "<r><s xmlns:p=\"urn:p\" a=\"1\"/></r>");
         First(Root(d)).setAttribute("p:b", "2");
         First(Root(d)).setAttribute("c", "3");
       }},
      {"as many attributes as allowed", true, true,
       [](IXMLDOMDocument& d) {
         d.setProperty("MaxElementAttributes", "3");
         Load(d, "<r><s xmlns:p=\"urn:p\" a=\"1\"/></r>");
         First(Root(d)).setAttribute("p:b", "2");
       }},
      {"larger than allowed", false, false,
       [](IXMLDOMDocument& d) {
         d.setProperty("MaxXMLSize", "1");
         Load(d, "<r/>");
         Root(d).text(std::string(2000, 'x'));
       }},
      {"declaration kept", true, true,
       [](IXMLDOMDocument& d) {
         Load(d,
              "<?xml version=\"1.0\" standalone=\"yes\"?><!--before--><p:r "
              "xmlns:p=\"urn:p\"/><?after?>");
         Append(Root(d), "p:x");
       }},

      // Only what changed since the parse is checked: what a check of the whole tree would
      // leave to the round trip (xml:id, a namespace name that is no URI) stays untouched
      // elsewhere, and the round trip agrees that it gives it back unchanged.
      {"parsed and bound without changes", true, true,
       [](IXMLDOMDocument& d) {
         Load(d,
              "<r xmlns:p=\"urn:a b\" xml:id=\"i\"><p:s "
              "a=\"&#13;&quot;\">&#13;]]&gt;</p:s><![CDATA[c]]></r>");
       }},
      {"changed beside what the whole check refuses", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:a b\" xml:id=\"i\"><s/><t>x</t></r>");
         Append(First(Root(d)), "p:x").setAttribute("p:a", "1");
         IXMLDOMNode t = Root(d).lastChild();
         t.firstChild().nodeValue("y");
         IXMLDOMElement(t).setAttribute("b", "2");
       }},

      // Each kind of change must reach the check, however far from it the trouble shows.
      {"element between two texts removed", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\">a<x/>b<p:y/></r>");
         Root(d).removeChild(Root(d).childNodes().item(1));
       }},
      {"element between two texts moved away", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r>a<b/>c<s/></r>");
         Root(d).lastChild().appendChild(Root(d).childNodes().item(1));
       }},
      {"element between two texts replaced by text", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r>a<b/>c</r>");
         Root(d).replaceChild(d.createTextNode("t"), Root(d).childNodes().item(1));
       }},
      {"text moved next to text", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><a>t</a>u</r>");
         Root(d).appendChild(Root(d).firstChild().firstChild());
       }},
      {"CDATA inserted before CDATA", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><a/><![CDATA[x]]></r>");
         Root(d).insertBefore(d.createCDATASection("y"), Root(d).lastChild());
       }},
      {"text emptied through its value", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r>a<b/></r>");
         Root(d).firstChild().nodeValue("");
       }},
      {"comment given a double hyphen", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><s><!--ok--></s></r>");
         First(Root(d)).firstChild().nodeValue("a--b");
       }},
      {"text of an element replaced", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\">a<b/>c<p:e/></r>");
         Root(d).text("x & y");
         Append(Root(d), "p:z");
       }},
      {"declaration in use undeclared through its node", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:1\"><q><p:c/></q></r>");
         Root(d).attributes().getNamedItem("xmlns:p").nodeValue("");
       }},
      {"declaration in use undeclared by name", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:1\"><q><p:c/></q></r>");
         Root(d).setAttribute("xmlns:p", "");
       }},
      {"declaration rebound above a bound element", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:1\"><q><s><p:c/></s></q></r>");
         First(Root(d)).setAttribute("xmlns:p", "urn:2");
       }},
      {"declaration changed by name so that attributes below clash", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:1\" xmlns:q=\"urn:2\"><s><e p:a=\"1\" q:a=\"2\"/></s></r>");
         Root(d).setAttribute("xmlns:q", "urn:1");
       }},
      {"declaration changed through its node so that attributes below clash", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:1\" xmlns:q=\"urn:2\"><s><e p:a=\"1\" q:a=\"2\"/></s></r>");
         Root(d).getAttributeNode("xmlns:q").nodeValue("urn:1");
       }},
      {"declaration node moved to another element", false, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:1\"><q><p:c/></q><t/></r>");
         IXMLDOMAttribute decl(Root(d).attributes().getNamedItem("xmlns:p"));
         Root(d).removeAttributeNode(decl);
         IXMLDOMElement(Root(d).lastChild()).setAttributeNode(decl);
       }},
      {"parsed attribute clashing once bound", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:x\" xmlns:q=\"urn:x\"><s><e p:a=\"1\"/></s></r>");
         IXMLDOMAttribute a = d.createAttribute("q:a");
         a.value("2");
         First(First(Root(d))).setAttributeNode(a);
       }},
      {"attribute value made a noncharacter", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><s a=\"1\"/></r>");
         First(Root(d)).getAttributeNode("a").nodeValue("\xEF\xBF\xBE");
       }},
      {"depth limit lowered after the parse", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<a><b><c/></b></a>");
         d.setProperty("MaxElementDepth", "2");
       }},
      {"attribute limit lowered after the parse", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r><s a=\"1\" b=\"2\"/></r>");
         d.setProperty("MaxElementAttributes", "1");
       }},
      {"size limit lowered after the parse", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r>" + std::string(1500, 'x') + "</r>");
         d.setProperty("MaxXMLSize", "1");
       }},
      {"moved deeper than allowed", false, false,
       [](IXMLDOMDocument& d) {
         d.setProperty("MaxElementDepth", "4");
         Load(d, "<a><b><c/></b><d><e/></d></a>");
         First(First(Root(d))).appendChild(Root(d).lastChild());
       }},
      {"document element removed", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<!--c--><r/>");
         d.removeChild(Root(d));
       }},
      {"document element replaced", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<!--c--><p:r xmlns:p=\"urn:p\"><p:a/></p:r>");
         IXMLDOMElement root = d.createElement("q:n");
         root.setAttribute("xmlns:q", "urn:q");
         Append(root, "q:child");
         d.documentElement(root);
         d.insertBefore(d.createProcessingInstruction("pi", "v"), root);
       }},
      {"fragment filled before a bind, put in after it", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\"><s/></r>");
         IXMLDOMDocumentFragment f = d.createDocumentFragment();
         f.appendChild(d.createElement("p:x"));
         f.appendChild(d.createTextNode("t"));
         EXPECT_TRUE(BindNamespaces(d));
         Root(d).appendChild(f);
         Root(d).appendChild(Root(d).firstChild());
       }},
      {"more changes than are recorded, the last one refused", false, false,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\"/>");
         for (int i = 0; i < 33000; ++i) Root(d).appendChild(d.createElement("p:e"));
         Append(Root(d), "u:x");
       }},
      {"subtree built off the tree, then put in", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<r xmlns:p=\"urn:p\"><p:old a=\"1\"/></r>");
         IXMLDOMElement e = d.createElement("q:e");
         Append(e, "q:inner").setAttribute("p:a", "2");
         e.appendChild(Root(d).firstChild());
         e.setAttribute("xmlns:q", "urn:q");
         Root(d).appendChild(e.cloneNode(true));
         Root(d).appendChild(e);
       }},
  };
  return cases;
}

TEST(DomBind, MatchesTheTextRoundTrip) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    IXMLDOMDocument bound = IXMLDOMDocument::Create();
    IXMLDOMDocument parsed = IXMLDOMDocument::Create();
    c.Build(bound);
    c.Build(parsed);
    TRun viaBind = Finish(bound, true);
    TRun viaText = Finish(parsed, false);
    ExpectSame(viaBind.Outcome, viaText.Outcome);
    EXPECT_EQ(viaBind.InPlace, c.InPlace);
    EXPECT_EQ(viaBind.Outcome.Ok, c.Ok) << viaBind.Outcome.Reason;
  }
}

TEST(DomBind, HandlesStayValidAndSeeTheBinding) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_TRUE(d.loadXML("<s:E xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:H/></s:E>"));
  IXMLDOMElement header(d.documentElement().firstChild());
  IXMLDOMElement sig = Append(header, "ds:Signature");
  sig.setAttribute("xmlns:ds", "urn:ds");
  sig.setAttribute("u:Id", "S1");
  IXMLDOMElement info = Append(sig, "ds:SignedInfo");
  ASSERT_EQ(sig.namespaceURI(), "");

  ASSERT_TRUE(BindNamespaces(d));
  EXPECT_EQ(sig.parentNode(), header);
  EXPECT_EQ(sig.namespaceURI(), "urn:ds");
  EXPECT_EQ(sig.baseName(), "Signature");
  EXPECT_EQ(sig.nodeName(), "ds:Signature");
  EXPECT_EQ(info.namespaceURI(), "urn:ds");
  IXMLDOMNode id = sig.getAttributeNode("u:Id");
  EXPECT_EQ(id.namespaceURI(), "urn:u");
  EXPECT_EQ(id.baseName(), "Id");
  EXPECT_EQ(sig.getAttribute("u:Id"), "S1");
  EXPECT_EQ(d.getElementsByTagName("ds:SignedInfo").item(0), info);
  // The binding uses the declaration in scope, as a parsed tree does.
  EXPECT_EQ(LibxmlNode(info)->ns, LibxmlNode(sig)->nsDef);

  // A bound node moved under an equal declaration takes that one, as a parsed tree would.
  IXMLDOMElement moved = Append(info, "ds:Moved");
  moved.setAttribute("xmlns:ds", "urn:ds");
  IXMLDOMElement inner = Append(moved, "ds:Inner");
  ASSERT_TRUE(BindNamespaces(d));
  EXPECT_EQ(LibxmlNode(inner)->ns, LibxmlNode(moved)->nsDef);
  sig.appendChild(inner);
  ASSERT_TRUE(BindNamespaces(d));
  EXPECT_EQ(LibxmlNode(inner)->ns, LibxmlNode(sig)->nsDef);

  // A second call finds nothing to do and keeps the tree.
  const std::string text = d.xml();
  xmlDocPtr tree = LibxmlDoc(d);
  ASSERT_TRUE(BindNamespaces(d));
  EXPECT_EQ(LibxmlDoc(d), tree);
  EXPECT_EQ(d.xml(), text);
  IXMLDOMDocument empty;
  EXPECT_THROW(BindNamespaces(empty), EDOMError);
}

}  // namespace
}  // namespace kx
