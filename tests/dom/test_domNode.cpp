// Node handles: names and namespaces, declarations as attributes, identity and lifetime, tree
// changes, lists and attribute maps.
#include <kxsoap/platform/dom/domXml.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kx {
namespace {

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_TRUE(d.loadXML(Text)) << d.parseError().reason();
  return d;
}

IXMLDOMElement Child(const IXMLDOMNode& Parent, const std::string& Name) {
  for (IXMLDOMNode n = Parent.firstChild(); n; n = n.nextSibling())
    if (n.nodeName() == Name) return IXMLDOMElement(n);
  return IXMLDOMElement();
}

struct Names {
  std::string NodeName, BaseName, Prefix, NamespaceURI;
};

void ExpectNames(const IXMLDOMNode& N, const Names& E) {
  EXPECT_EQ(N.nodeName(), E.NodeName);
  EXPECT_EQ(N.baseName(), E.BaseName) << E.NodeName;
  EXPECT_EQ(N.prefix(), E.Prefix) << E.NodeName;
  EXPECT_EQ(N.namespaceURI(), E.NamespaceURI) << E.NodeName;
}

TEST(DomNames, CreatedByQualifiedNameIsUnboundUntilReparsed) {
  IXMLDOMDocument d = Load(
      "<s:Envelope xmlns:s=\"urn:s\" xmlns=\"urn:default\" "
      "xmlns:wsu=\"urn:wsu\"><s:Header/></s:Envelope>");
  IXMLDOMElement header = Child(d.documentElement(), "s:Header");
  IXMLDOMElement sig = d.createElement("ds:Signature");
  header.appendChild(sig);
  sig.setAttribute("xmlns:ds", "urn:ds");
  sig.setAttribute("wsu:Id", "S1");
  IXMLDOMElement plain = d.createElement("Plain");
  sig.appendChild(plain);
  IXMLDOMElement body = d.createElement("s:Body");
  d.documentElement().appendChild(body);

  // Even where the prefix is declared in scope, the new nodes carry no namespace yet.
  ExpectNames(sig, {"ds:Signature", "Signature", "ds", ""});
  ExpectNames(plain, {"Plain", "Plain", "", ""});
  ExpectNames(body, {"s:Body", "Body", "s", ""});
  ExpectNames(sig.getAttributeNode("wsu:Id"), {"wsu:Id", "Id", "wsu", ""});

  ASSERT_TRUE(d.loadXML(d.xml())) << d.parseError().reason() << "\n" << d.xml();
  header = Child(d.documentElement(), "s:Header");
  sig = Child(header, "ds:Signature");
  ExpectNames(sig, {"ds:Signature", "Signature", "ds", "urn:ds"});
  ExpectNames(sig.firstChild(), {"Plain", "Plain", "", "urn:default"});
  ExpectNames(Child(d.documentElement(), "s:Body"), {"s:Body", "Body", "s", "urn:s"});
}

TEST(DomNames, UnnamedNodesHaveFixedNames) {
  IXMLDOMDocument d = Load("<a>t<![CDATA[c]]><!--m--><?target data?></a>");
  IXMLDOMNodeList kids = d.documentElement().childNodes();
  struct Row {
    const char* Name;
    DOMNodeType Type;
    const char* Value;
  };
  const Row rows[] = {{"#text", NODE_TEXT, "t"},
                      {"#cdata-section", NODE_CDATA_SECTION, "c"},
                      {"#comment", NODE_COMMENT, "m"},
                      {"target", NODE_PROCESSING_INSTRUCTION, "data"}};
  ASSERT_EQ(kids.length(), 4);
  for (long i = 0; i < 4; ++i) {
    EXPECT_EQ(kids.item(i).nodeName(), rows[i].Name);
    EXPECT_EQ(kids.item(i).nodeType(), rows[i].Type);
    EXPECT_EQ(kids.item(i).nodeValue(), rows[i].Value);
    EXPECT_EQ(kids.item(i).baseName(), "");
  }
  EXPECT_EQ(d.nodeName(), "#document");
  EXPECT_EQ(d.nodeType(), NODE_DOCUMENT);
  EXPECT_EQ(d.documentElement().text(), "tc");  // comments and PIs are not text
  EXPECT_EQ(d.createDocumentFragment().nodeName(), "#document-fragment");
}

TEST(DomAttributes, DeclarationsAreAttributes) {
  IXMLDOMDocument d =
      Load("<a xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\" xml:lang=\"en\"/>");
  IXMLDOMNamedNodeMap attrs = d.documentElement().attributes();
  const Names expected[] = {{"xmlns", "xmlns", "", "http://www.w3.org/2000/xmlns/"},
                            {"xmlns:p", "p", "xmlns", "http://www.w3.org/2000/xmlns/"},
                            {"p:x", "x", "p", "urn:p"},
                            {"y", "y", "", ""},
                            {"xml:lang", "lang", "xml", "http://www.w3.org/XML/1998/namespace"}};
  const char* values[] = {"urn:d", "urn:p", "1", "2", "en"};
  ASSERT_EQ(attrs.length(), 5);
  for (long i = 0; i < 5; ++i) {
    IXMLDOMAttribute a(attrs.item(i));
    ASSERT_TRUE(a);
    ExpectNames(a, expected[i]);
    EXPECT_EQ(a.value(), values[i]);
    EXPECT_EQ(a.nodeType(), NODE_ATTRIBUTE);
    EXPECT_FALSE(a.parentNode());
  }
  EXPECT_EQ(d.documentElement().getAttribute("xmlns:p"), "urn:p");
  EXPECT_EQ(d.documentElement().getAttribute("xmlns"), "urn:d");
  EXPECT_EQ(d.documentElement().getAttribute("p:x"), "1");
  EXPECT_EQ(d.documentElement().getAttribute("x"), "");  // qualified names match as written
  EXPECT_EQ(IXMLDOMAttribute(attrs.item(1)).xml(), "xmlns:p=\"urn:p\"");
}

TEST(DomAttributes, SetAndRemoveIncludingDeclarations) {
  IXMLDOMDocument d = Load("<r/>");
  IXMLDOMElement r = d.documentElement();
  IXMLDOMElement e = d.createElement("q:e");
  r.appendChild(e);
  e.setAttribute("xmlns:q", "urn:q");
  e.setAttribute("a", "1 & \"2\" <3>");
  e.setAttribute("a", "replaced");
  e.setAttribute("xmlns", "urn:d");
  EXPECT_EQ(e.attributes().length(), 3);
  EXPECT_EQ(e.xml(), "<q:e xmlns:q=\"urn:q\" xmlns=\"urn:d\" a=\"replaced\"/>");
  e.setAttribute("xmlns", "urn:d2");
  e.removeAttribute("xmlns");
  e.removeAttribute("missing");  // nothing to do
  e.setAttribute("b", "<&>\"\t\n\r");
  EXPECT_EQ(e.getAttribute("b"), "<&>\"\t\n\r");
  ASSERT_TRUE(d.loadXML(d.xml()));
  IXMLDOMElement e2(d.documentElement().firstChild());
  EXPECT_EQ(e2.namespaceURI(), "urn:q");
  EXPECT_EQ(e2.getAttribute("b"), "<&>\"\t\n\r");
  EXPECT_EQ(e2.getAttribute("xmlns"), "");
  EXPECT_THROW(e2.setAttribute("xmlns:xml", "urn:other"), EDOMError);
  EXPECT_THROW(e2.setAttribute("bad name", "v"), EDOMError);
  EXPECT_THROW(e2.setAttribute("v", "\xFF"), EDOMError);
}

TEST(DomAttributes, AttributeNodesMoveBetweenElementsOnlyWhenFree) {
  IXMLDOMDocument d = Load("<r><a x=\"1\"/><b/></r>");
  IXMLDOMElement a(d.documentElement().firstChild());
  IXMLDOMElement b(a.nextSibling());
  IXMLDOMAttribute x = a.getAttributeNode("x");
  EXPECT_THROW(b.setAttributeNode(x), EDOMError);  // still in use by a
  a.removeAttributeNode(x);
  EXPECT_EQ(a.attributes().length(), 0);
  EXPECT_EQ(x.value(), "1");  // a removed attribute stays usable
  EXPECT_FALSE(b.setAttributeNode(x));
  EXPECT_EQ(b.getAttributeNode("x"), x);

  IXMLDOMAttribute y = d.createAttribute("x");
  y.value("2");
  IXMLDOMAttribute old = b.setAttributeNode(y);
  EXPECT_EQ(old, x);
  EXPECT_EQ(b.getAttribute("x"), "2");

  IXMLDOMAttribute decl = d.createAttribute("xmlns:z");
  decl.value("urn:z");
  IXMLDOMNamedNodeMap map = b.attributes();
  map.setNamedItem(decl);
  EXPECT_EQ(b.xml(), "<b xmlns:z=\"urn:z\" x=\"2\"/>");
  EXPECT_EQ(map.nextNode().nodeName(), "xmlns:z");
  EXPECT_EQ(map.nextNode().nodeName(), "x");
  EXPECT_FALSE(map.nextNode());
  EXPECT_EQ(map.removeNamedItem("xmlns:z"), decl);
  EXPECT_FALSE(map.getNamedItem("xmlns:z"));
  EXPECT_THROW(a.removeAttributeNode(y), EDOMError);
}

TEST(DomIdentity, HandlesCompareByNode) {
  IXMLDOMDocument d = Load("<a><b/><b/></a>");
  IXMLDOMElement a = d.documentElement();
  IXMLDOMNode b1 = a.firstChild();
  IXMLDOMNode b2 = a.lastChild();
  EXPECT_EQ(b1, a.childNodes().item(0));
  EXPECT_EQ(b1, b2.previousSibling());
  EXPECT_NE(b1, b2);
  EXPECT_EQ(IXMLDOMNode(), IXMLDOMNode());
  EXPECT_NE(IXMLDOMNode(), b1);
  EXPECT_EQ(a.parentNode(), d);
  EXPECT_EQ(b1.ownerDocument(), d);
  EXPECT_FALSE(d.ownerDocument());
  EXPECT_EQ(IXMLDOMDocument(a.parentNode()), d);
  EXPECT_FALSE(IXMLDOMElement(d));  // a document is not an element
  EXPECT_EQ(a.getAttributeNode("none"), IXMLDOMNode());
  std::unordered_set<IXMLDOMNode> set{b1, a.firstChild(), b2};
  EXPECT_EQ(set.size(), 2u);
}

TEST(DomIdentity, HandlesKeepTheirDocumentAlive) {
  IXMLDOMElement b;
  IXMLDOMNodeList list;
  IXMLDOMNode detached;
  {
    IXMLDOMDocument d = Load("<a><b>text</b><c/></a>");
    b = IXMLDOMElement(d.documentElement().firstChild());
    list = d.getElementsByTagName("*");
    detached = d.documentElement().removeChild(d.documentElement().lastChild());
  }
  EXPECT_EQ(b.text(), "text");
  EXPECT_EQ(b.ownerDocument().xml(), "<a><b>text</b></a>\r\n");
  EXPECT_EQ(list.length(), 3);
  EXPECT_EQ(list.item(2).nodeName(), "c");
  EXPECT_FALSE(detached.parentNode());
  b.appendChild(detached);
  EXPECT_EQ(b.xml(), "<b>text<c/></b>");
}

TEST(DomTree, InsertMoveRemoveReplace) {
  IXMLDOMDocument d = Load("<r><a/><b/><c/></r>");
  IXMLDOMElement r = d.documentElement();
  IXMLDOMNode a = r.firstChild(), b = a.nextSibling(), c = b.nextSibling();
  r.insertBefore(c, a);  // moves c to the front
  EXPECT_EQ(r.xml(), "<r><c/><a/><b/></r>");
  r.insertBefore(a, a);  // before itself: unchanged
  EXPECT_EQ(r.xml(), "<r><c/><a/><b/></r>");
  EXPECT_EQ(r.replaceChild(d.createTextNode("t"), a), a);
  EXPECT_EQ(r.xml(), "<r><c/>t<b/></r>");
  EXPECT_FALSE(a.parentNode());
  r.removeChild(b);
  IXMLDOMDocumentFragment f = d.createDocumentFragment();
  f.appendChild(a);
  f.appendChild(b);
  r.appendChild(f);
  EXPECT_EQ(r.xml(), "<r><c/>t<a/><b/></r>");
  EXPECT_FALSE(f.hasChildNodes());
  // Adjacent text nodes stay separate nodes, as the DOM made them.
  r.appendChild(d.createTextNode("u"));
  r.insertBefore(d.createTextNode("v"), r.lastChild());
  EXPECT_EQ(r.childNodes().length(), 6);
  EXPECT_EQ(r.text(), "tvu");
}

TEST(DomTree, HierarchyErrorsLeaveTheTreeUnchanged) {
  IXMLDOMDocument d = Load("<r><a><b/></a></r>");
  IXMLDOMDocument other = Load("<o/>");
  IXMLDOMElement r = d.documentElement();
  IXMLDOMElement a(r.firstChild());
  IXMLDOMNode b = a.firstChild();
  const std::string before = d.xml();
  struct Case {
    const char* Name;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"into itself", [&] { a.appendChild(a); }},
      {"into a descendant", [&] { b.appendChild(a); }},
      {"ancestor replaces", [&] { a.replaceChild(r, b); }},
      {"attribute as child", [&] { r.appendChild(d.createAttribute("x")); }},
      {"document as child", [&] { r.appendChild(d); }},
      {"other document", [&] { r.appendChild(other.documentElement()); }},
      {"second root", [&] { d.appendChild(d.createElement("x")); }},
      {"text at top level", [&] { d.appendChild(d.createTextNode("x")); }},
      {"ref not a child", [&] { r.insertBefore(d.createElement("x"), b); }},
      {"remove non-child", [&] { r.removeChild(b); }},
      {"child of text", [&] { d.createTextNode("t").appendChild(d.createElement("x")); }},
      {"value of element", [&] { r.nodeValue("x"); }},
      {"empty handle", [&] { IXMLDOMNode().appendChild(r); }},
      {"empty child", [&] { r.appendChild(IXMLDOMNode()); }},
      {"bad name", [&] { d.createElement("1x"); }},
      {"bad utf-8", [&] { d.createTextNode("\xC3"); }},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(c.Run(), EDOMError) << c.Name;
    EXPECT_EQ(d.xml(), before) << c.Name;
  }
  try {
    IXMLDOMNode().nodeName();
    FAIL();
  } catch (const EDOMError& e) {
    EXPECT_EQ(e.ErrorCode(), domerr::Pointer);
    EXPECT_EQ(e.Message(), dommsg::EmptyHandle);
  }
  // Replacing the document element is allowed.
  d.documentElement(d.createElement("n"));
  EXPECT_EQ(d.xml(), "<n/>\r\n");
}

TEST(DomTree, TextSetterReplacesChildren) {
  IXMLDOMDocument d = Load("<r><a/>x</r>");
  IXMLDOMElement r = d.documentElement();
  IXMLDOMNode a = r.firstChild();
  r.text("new & <text>");
  EXPECT_EQ(r.xml(), "<r>new &amp; &lt;text&gt;</r>");
  EXPECT_FALSE(a.parentNode());
  r.text("");
  EXPECT_FALSE(r.hasChildNodes());
  IXMLDOMNode t = d.createTextNode("a");
  t.text("b");
  EXPECT_EQ(t.nodeValue(), "b");
}

TEST(DomTree, CloneCopiesNamesValuesAndNamespaces) {
  IXMLDOMDocument d = Load(
      "<s:E xmlns:s=\"urn:s\"><s:B a=\"1\" s:b=\"2\"><s:C "
      "xmlns:t=\"urn:t\"><t:D>x</t:D></s:C><!--c--></s:B></s:E>");
  IXMLDOMElement b(d.documentElement().firstChild());
  IXMLDOMElement deep(b.cloneNode(true));
  IXMLDOMElement shallow(b.cloneNode(false));
  EXPECT_FALSE(deep.parentNode());
  EXPECT_NE(deep, b);
  EXPECT_EQ(deep.namespaceURI(), "urn:s");
  EXPECT_EQ(deep.xml(), b.xml());
  EXPECT_EQ(shallow.xml(), "<s:B xmlns:s=\"urn:s\" a=\"1\" s:b=\"2\"/>");
  // The copy's own declarations are its own.
  IXMLDOMElement c(deep.firstChild());
  c.setAttribute("xmlns:t", "urn:changed");
  EXPECT_EQ(IXMLDOMElement(b.firstChild()).getAttribute("xmlns:t"), "urn:t");
  EXPECT_EQ(c.firstChild().namespaceURI(), "urn:changed");
  IXMLDOMAttribute a = IXMLDOMAttribute(b.getAttributeNode("s:b").cloneNode(false));
  EXPECT_EQ(a.name(), "s:b");
  EXPECT_EQ(a.value(), "2");
  EXPECT_THROW(d.cloneNode(true), EDOMError);
}

TEST(DomSerialize, SubtreesDeclareTheNamespacesTheyUse) {
  IXMLDOMDocument d = Load(
      "<s:E xmlns:s=\"urn:s\" xmlns=\"urn:d\" xmlns:u=\"urn:u\"><s:B><s:C "
      "u:a=\"1\"/><D/></s:B></s:E>");
  IXMLDOMElement b(d.documentElement().firstChild());
  EXPECT_EQ(b.xml(),
            "<s:B xmlns:s=\"urn:s\"><s:C xmlns:u=\"urn:u\" u:a=\"1\"/><D xmlns=\"urn:d\"/></s:B>");
  EXPECT_EQ(b.attributes().length(), 0);  // nothing of this stays in the tree
  EXPECT_EQ(d.xml(),
            "<s:E xmlns:s=\"urn:s\" xmlns=\"urn:d\" xmlns:u=\"urn:u\"><s:B><s:C "
            "u:a=\"1\"/><D/></s:B></s:E>\r\n");
}

TEST(DomSerialize, MovedNodesAndRemovedDeclarationsStayWellFormed) {
  IXMLDOMDocument d = Load("<r><a xmlns:p=\"urn:1\"><p:x/></a><b xmlns:p=\"urn:2\"/><c/></r>");
  IXMLDOMElement a(d.documentElement().firstChild());
  IXMLDOMElement b(a.nextSibling());
  IXMLDOMElement c(b.nextSibling());
  c.appendChild(a.firstChild());
  a.removeAttribute("xmlns:p");
  b.appendChild(d.createElement("p:y"));  // unbound: takes the binding in scope on re-parse
  const std::string text = d.xml();
  EXPECT_EQ(text, "<r><a/><b xmlns:p=\"urn:2\"><p:y/></b><c><p:x xmlns:p=\"urn:1\"/></c></r>\r\n");
  ASSERT_TRUE(d.loadXML(text));
}

// The expanded names of the elements and attributes (declarations left out) of a subtree in
// document order, "{namespace}local".
std::vector<std::string> ExpandedNames(const IXMLDOMNode& Node) {
  std::vector<std::string> names;
  std::function<void(const IXMLDOMNode&)> walk = [&](const IXMLDOMNode& N) {
    if (N.nodeType() != NODE_ELEMENT) return;
    names.push_back("{" + N.namespaceURI() + "}" + N.baseName());
    IXMLDOMNamedNodeMap attributes = N.attributes();
    for (int i = 0; i < attributes.length(); ++i) {
      const IXMLDOMNode a = attributes.item(i);
      if (a.namespaceURI() != "http://www.w3.org/2000/xmlns/")
        names.push_back("@{" + a.namespaceURI() + "}" + a.baseName());
    }
    for (IXMLDOMNode c = N.firstChild(); c; c = c.nextSibling()) walk(c);
  };
  walk(Node);
  return names;
}

TEST(DomSerialize, SelfContainedDeclaresOutsideNamespacesOnTop) {
  const struct {
    const char* Name;
    const char* Document;
    const char* Expected;  // xmlSelfContained of the document element's first child
  } rows[] = {
      {"one prefix on many descendants",
       "<r xmlns:xsi=\"urn:xsi\"><b><o xsi:type=\"t\"/><o xsi:type=\"t\"><i xsi:nil=\"1\"/></o>"
       "</b></r>",
       "<b xmlns:xsi=\"urn:xsi\"><o xsi:type=\"t\"/><o xsi:type=\"t\"><i xsi:nil=\"1\"/></o></b>"},
      {"the top element's own namespace first",
       "<r xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:b><s:c u:a=\"1\"/><u:d/></s:b></r>",
       "<s:b xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:c u:a=\"1\"/><u:d/></s:b>"},
      {"a declaration inside on the way stays in charge",
       "<r xmlns:p=\"urn:a\"><b><m xmlns:p=\"urn:b\"><p:x/></m><p:y/></b></r>",
       "<b xmlns:p=\"urn:a\"><m xmlns:p=\"urn:b\"><p:x/></m><p:y/></b>"},
      {"the default namespace stays on the elements",
       "<r xmlns=\"urn:d\" xmlns:s=\"urn:s\"><s:b><c/><c/></s:b></r>",
       "<s:b xmlns:s=\"urn:s\"><c xmlns=\"urn:d\"/><c xmlns=\"urn:d\"/></s:b>"},
      {"an escaped namespace name",
       "<r xmlns:p=\"urn:a?x=1&amp;y=&quot;2&quot;\"><b><p:x/><p:y/></b></r>",
       "<b xmlns:p=\"urn:a?x=1&amp;y=&quot;2&quot;\"><p:x/><p:y/></b>"},
      {"nothing from outside", "<r><b xmlns:p=\"urn:p\"><p:x/></b></r>",
       "<b xmlns:p=\"urn:p\"><p:x/></b>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    IXMLDOMDocument d = Load(row.Document);
    const IXMLDOMNode b = d.documentElement().firstChild();
    const std::string text = b.xmlSelfContained();
    EXPECT_EQ(text, row.Expected);
    EXPECT_EQ(ExpandedNames(Load(text).documentElement()), ExpandedNames(b));
    EXPECT_EQ(ExpandedNames(Load(b.xml()).documentElement()), ExpandedNames(b));
    EXPECT_EQ(d.xml(), Load(row.Document).xml());  // the tree is as it was
  }

  // Moved nodes that bind one prefix to two names: the first goes on top, the second stays on
  // its element. A text node or a document is written as xml() writes it.
  IXMLDOMDocument d =
      Load("<r><s1 xmlns:p=\"urn:1\"><p:x/><p:z/></s1><s2 xmlns:p=\"urn:2\"><p:y/></s2><b/></r>");
  IXMLDOMElement s1(d.documentElement().firstChild());
  IXMLDOMElement s2(s1.nextSibling());
  IXMLDOMElement b(s2.nextSibling());
  b.appendChild(s1.firstChild());
  b.appendChild(s2.firstChild());
  b.appendChild(d.createTextNode("t"));
  b.appendChild(s1.firstChild());
  EXPECT_EQ(b.xmlSelfContained(), "<b xmlns:p=\"urn:1\"><p:x/><p:y xmlns:p=\"urn:2\"/>t<p:z/></b>");
  EXPECT_EQ(ExpandedNames(Load(b.xmlSelfContained()).documentElement()), ExpandedNames(b));
  EXPECT_EQ(b.lastChild().previousSibling().xmlSelfContained(), "t");
  EXPECT_EQ(d.xmlSelfContained(), d.xml());
}

TEST(DomLists, ChildListsAreLiveAndSnapshotsAreNot) {
  IXMLDOMDocument d = Load("<r><p:a xmlns:p=\"urn:p\"/>t<b><a/></b></r>");
  IXMLDOMElement r = d.documentElement();
  IXMLDOMNodeList kids = r.childNodes();
  IXMLDOMNodeList as = d.getElementsByTagName("a");
  IXMLDOMNodeList pas = r.getElementsByTagName("p:a");
  EXPECT_EQ(kids.length(), 3);
  EXPECT_EQ(as.length(), 1);
  EXPECT_EQ(pas.length(), 1);
  EXPECT_EQ(d.getElementsByTagName("*").length(), 4);
  EXPECT_EQ(kids.nextNode().nodeName(), "p:a");
  r.insertBefore(d.createElement("a"), r.firstChild());
  EXPECT_EQ(kids.length(), 4);
  EXPECT_EQ(kids.item(1).nodeName(), "p:a");  // positions follow the change
  EXPECT_EQ(kids.item(3).nodeName(), "b");
  EXPECT_FALSE(kids.item(4));
  EXPECT_FALSE(kids.item(-1));
  EXPECT_EQ(as.length(), 1);  // taken before the change
  kids.reset();
  long n = 0;
  while (kids.nextNode()) ++n;
  EXPECT_EQ(n, 4);
  EXPECT_EQ(IXMLDOMNodeList().length(), 0);
  EXPECT_EQ(d.createTextNode("x").childNodes().length(), 0);
  EXPECT_FALSE(d.createTextNode("x").attributes());
  // The document's own child list follows a reload.
  IXMLDOMNodeList top = d.childNodes();
  ASSERT_TRUE(d.loadXML("<!--x--><z/>"));
  EXPECT_EQ(top.length(), 2);
  EXPECT_EQ(top.item(1).nodeName(), "z");
}

TEST(DomNodes, CreatedNodeKinds) {
  IXMLDOMDocument d = Load("<r/>");
  IXMLDOMElement r = d.documentElement();
  IXMLDOMNode amp = d.createEntityReference("amp");
  EXPECT_EQ(amp.nodeType(), NODE_ENTITY_REFERENCE);
  EXPECT_EQ(amp.text(), "&");
  EXPECT_FALSE(amp.hasChildNodes());
  r.appendChild(amp);
  r.appendChild(d.createCDATASection("a]b"));
  r.appendChild(d.createComment("note"));
  r.appendChild(d.createProcessingInstruction("pi", "x=1"));
  EXPECT_EQ(r.xml(), "<r>&amp;<![CDATA[a]b]]><!--note--><?pi x=1?></r>");
  EXPECT_EQ(r.text(), "&a]b");
  IXMLDOMProcessingInstruction pi(r.lastChild());
  EXPECT_EQ(pi.target(), "pi");
  pi.data("y=2");
  EXPECT_EQ(pi.xml(), "<?pi y=2?>");
  IXMLDOMComment note(pi.previousSibling());
  EXPECT_EQ(note.length(), 4u);

  // createNode with a namespace binds at once; the element declares it on itself.
  IXMLDOMNode el = d.createNode(NODE_ELEMENT, "x:e", "urn:x");
  ExpectNames(el, {"x:e", "e", "x", "urn:x"});
  IXMLDOMElement(el).setAttributeNode(
      IXMLDOMAttribute(d.createNode(NODE_ATTRIBUTE, "y:a", "urn:y")));
  IXMLDOMElement(el).setAttributeNode(
      IXMLDOMAttribute(d.createNode(NODE_ATTRIBUTE, "x:b", "urn:x")));
  EXPECT_EQ(el.xml(), "<x:e xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" y:a=\"\" x:b=\"\"/>");
  EXPECT_EQ(IXMLDOMElement(el).getAttributeNode("y:a").namespaceURI(), "urn:y");
  EXPECT_THROW(d.createNode(NODE_DOCUMENT, "d", ""), EDOMError);
  EXPECT_THROW(d.createNode(NODE_ELEMENT, "xmlns:e", "urn:e"), EDOMError);
}

}  // namespace
}  // namespace kx
