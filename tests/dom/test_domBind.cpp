// Namespace binding in place, against its oracle: the text round trip (loadXML of the
// document's own xml). Every case is built twice, once for each way, and both must give the same
// result and parse error, serialization, names and namespaces of every node, and libxml2's
// exclusive canonical form; the table also fixes which cases are bound in place.
#include "domLibxml.h"
#include "domXml.h"

#include <gtest/gtest.h>

#include <libxml/c14n.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

using TBuild = std::function<void(IXMLDOMDocument&)>;

struct TOutcome {
  bool Ok = false;
  int32_t Code = 0;
  std::string Reason, SrcText;
  long Line = 0, LinePos = 0, FilePos = 0;
  std::string Xml, Tree, C14n;
};

struct TRun {
  TOutcome Outcome;
  bool InPlace = false;
};

void DumpNames(std::string& Out, const IXMLDOMNode& N) {
  Out += N.nodeName() + " {" + N.namespaceURI() + "} " + N.prefix() + "|" + N.baseName() + " [" + N.nodeValue() + "]";
}

// Every node in document order with its names, namespace and value (attributes in map order),
// and the serialization of every element.
std::string DumpTree(const IXMLDOMDocument& D) {
  std::string out;
  std::function<void(const IXMLDOMNode&, int)> walk = [&](const IXMLDOMNode& N, int Depth) {
    out.append(static_cast<std::size_t>(Depth) * 2, ' ');
    DumpNames(out, N);
    out += '\n';
    // An element written on its own declares what it uses from outside.
    if (N.nodeType() == NODE_ELEMENT) out += N.xml() + '\n';
    IXMLDOMNamedNodeMap attributes = N.attributes();
    for (long i = 0; i < attributes.length(); ++i) {
      out.append(static_cast<std::size_t>(Depth) * 2 + 1, ' ');
      out += '@';
      DumpNames(out, attributes.item(i));
      out += '\n';
    }
    for (IXMLDOMNode c = N.firstChild(); c; c = c.nextSibling()) walk(c, Depth + 1);
  };
  walk(D, 0);
  return out;
}

void Quiet(void*, xmlErrorPtr) {}

// libxml2's exclusive canonical form of the document, with comments.
std::string ExcC14n(const IXMLDOMDocument& D) {
  xmlSetStructuredErrorFunc(nullptr, Quiet);
  xmlChar* buffer = nullptr;
  int size = xmlC14NDocDumpMemory(LibxmlDoc(D), nullptr, XML_C14N_EXCLUSIVE_1_0, nullptr, 1, &buffer);
  std::string result = size >= 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size))
                                 : std::string("(c14n failed)");
  xmlFree(buffer);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return result;
}

TOutcome Observe(IXMLDOMDocument& D, bool Ok) {
  TOutcome o;
  o.Ok = Ok;
  IXMLDOMParseError e = D.parseError();
  o.Code = e.errorCode();
  o.Reason = e.reason();
  o.SrcText = e.srcText();
  o.Line = e.line();
  o.LinePos = e.linepos();
  o.FilePos = e.filepos();
  o.Xml = D.xml();
  o.Tree = DumpTree(D);
  if (Ok) o.C14n = ExcC14n(D);
  return o;
}

// Binds (or round-trips) D; in place when the document keeps its libxml2 tree. A handle of the
// old tree is held throughout, so that a new tree cannot reuse its address.
TRun Finish(IXMLDOMDocument& D, bool Bind) {
  IXMLDOMNode anchor = D.createComment("anchor");
  xmlDocPtr before = LibxmlDoc(D);
  bool ok = Bind ? BindNamespaces(D) : D.loadXML(D.xml());
  TRun run;
  run.InPlace = LibxmlDoc(D) == before;
  run.Outcome = Observe(D, ok);
  return run;
}

void ExpectSame(const TOutcome& Bound, const TOutcome& Parsed) {
  EXPECT_EQ(Bound.Ok, Parsed.Ok);
  EXPECT_EQ(Bound.Code, Parsed.Code);
  EXPECT_EQ(Bound.Reason, Parsed.Reason);
  EXPECT_EQ(Bound.SrcText, Parsed.SrcText);
  EXPECT_EQ(Bound.Line, Parsed.Line);
  EXPECT_EQ(Bound.LinePos, Parsed.LinePos);
  EXPECT_EQ(Bound.FilePos, Parsed.FilePos);
  EXPECT_EQ(Bound.Xml, Parsed.Xml);
  EXPECT_EQ(Bound.Tree, Parsed.Tree);
  EXPECT_EQ(Bound.C14n, Parsed.C14n);
}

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
         IXMLDOMElement(e).setAttributeNode(IXMLDOMAttribute(d.createNode(NODE_ATTRIBUTE, "q:a", "urn:q")));
         Append(e, "p:child");
         Root(d).setAttributeNode(IXMLDOMAttribute(d.createNode(NODE_ATTRIBUTE, "p:b", "urn:other")));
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
      {"larger than allowed", false, false,
       [](IXMLDOMDocument& d) {
         d.setProperty("MaxXMLSize", "1");
         Load(d, "<r/>");
         Root(d).text(std::string(2000, 'x'));
       }},
      {"declaration kept", true, true,
       [](IXMLDOMDocument& d) {
         Load(d, "<?xml version=\"1.0\" standalone=\"yes\"?><!--before--><p:r xmlns:p=\"urn:p\"/><?after?>");
         Append(Root(d), "p:x");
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

// ---- randomized differential test

// Builds a random document and applies random edits; the same seed always does the same, so two
// documents built with one seed are twins.
class TRandomEditor {
 public:
  TRandomEditor(IXMLDOMDocument& D, uint32_t Seed) : FDoc(D), FRandom(Seed) {}

  void LoadStart() {
    if (Below(5) == 0) {
      IXMLDOMElement root = FDoc.createElement(QName());
      FDoc.appendChild(root);
      if (Below(4)) root.setAttribute("xmlns:a", "urn:1");
      if (Below(4)) root.setAttribute("xmlns:b", Below(2) ? "urn:1" : "urn:2");
      if (Below(2)) root.setAttribute("xmlns:c", "http://example.org/3");
      return;
    }
    std::string text;
    std::vector<std::string> scope{""};
    Element(text, scope, 0);
    FDoc.loadXML(text);  // a start text that does not parse leaves an empty document
  }

  void Edit(int Count) {
    for (int i = 0; i < Count; ++i) {
      try {
        EditOnce();
      } catch (const EDOMError&) {
        // refused by the DOM (a node into itself, a conflicting prefix, ...): the same on twins
      }
    }
  }

 private:
  IXMLDOMDocument& FDoc;
  std::mt19937 FRandom;

  uint32_t Below(uint32_t N) { return static_cast<uint32_t>(FRandom() % N); }
  template <std::size_t N>
  const char* Pick(const char* const (&Items)[N]) {
    return Items[Below(static_cast<uint32_t>(N))];
  }

  // Mostly good namespace names and declared prefixes; now and then one the parser refuses.
  std::string Uri() {
    static const char* const good[] = {"urn:1", "urn:2", "http://example.org/3", ""};
    static const char* const odd[] = {"urn:a b", "urn:x&amp;y", "http://www.w3.org/XML/1998/namespace"};
    return Below(25) ? Pick(good) : Pick(odd);
  }
  std::string Prefix() {
    static const char* const common[] = {"", "", "", "a", "b", "a", "b"};
    static const char* const rare[] = {"c", "z", "xml"};
    return Below(12) ? Pick(common) : Pick(rare);
  }
  std::string Local() {
    static const char* const locals[] = {"x", "y", "id", "lang", "Id"};
    return Pick(locals);
  }
  std::string QName() {
    std::string p = Prefix();
    return p.empty() ? Local() : p + ":" + Local();
  }
  std::string Text() {
    static const char* const texts[] = {"t",  " ",     "\n  ",       "a &amp; b", "&#13;\n", "\xC3\xA9",
                                        "&lt;x&gt;", "1", "]]&gt;", "-"};
    return Pick(texts);
  }
  std::string Value() {
    static const char* const values[] = {"v", "", " a\tb\r\n", "\"q\" & <x>", "caf\xC3\xA9", "1 2"};
    return Below(40) ? Pick(values) : "\x01";
  }

  // A start text that mostly parses: prefixes are declared before use (with a few exceptions).
  void Element(std::string& Out, std::vector<std::string>& Scope, int Depth) {
    std::string decls;
    std::size_t mark = Scope.size();
    if (Depth == 0 && Below(5)) {
      decls = " xmlns:a=\"urn:1\" xmlns:b=\"urn:2\"";
      Scope.insert(Scope.end(), {"a", "b"});
      if (Below(2)) {
        decls += " xmlns:c=\"urn:1\"";
        Scope.push_back("c");
      }
    }
    for (uint32_t n = Below(3); n > 0; --n) {
      std::string p = Prefix();
      if (p == "xml" || p == "z") continue;
      std::string uri = Uri();
      if (uri.find(' ') != std::string::npos && Below(4)) uri = "urn:ok";
      if (!p.empty() && uri.empty() && Below(8)) uri = "urn:3";
      decls += p.empty() ? " xmlns=\"" + uri + "\"" : " xmlns:" + p + "=\"" + uri + "\"";
      Scope.push_back(p);
    }
    auto declared = [&](const std::string& P) {
      for (const std::string& s : Scope)
        if (s == P) return true;
      return P == "xml" || Below(20) == 0;
    };
    std::string p = Prefix();
    if (!declared(p)) p.clear();
    std::string name = p.empty() ? Local() : p + ":" + Local();
    Out += "<" + name + decls;
    std::vector<std::string> used;
    for (uint32_t n = Below(3); n > 0; --n) {
      std::string ap = Prefix();
      if (!declared(ap)) ap.clear();
      std::string an = ap.empty() ? Local() : ap + ":" + Local();
      if (an == "xml:id") continue;
      bool dup = false;
      for (const std::string& u : used) dup = dup || u == an;
      if (dup) continue;
      used.push_back(an);
      Out += " " + an + "=\"" + (Below(2) ? "v" : "w&amp;&#9;") + "\"";
    }
    Out += ">";
    for (uint32_t n = Depth < 4 ? Below(4) : 0; n > 0; --n) {
      switch (Below(5)) {
        case 0: Out += Text(); break;
        case 1: Out += "<!--c-->"; break;
        case 2: Out += "<![CDATA[d]]>"; break;
        default: Element(Out, Scope, Depth + 1);
      }
    }
    Out += "</" + name + ">";
    Scope.resize(mark);
  }

  std::vector<IXMLDOMNode> Elements() {
    std::vector<IXMLDOMNode> all;
    IXMLDOMNodeList list = FDoc.getElementsByTagName("*");
    for (long i = 0; i < list.length(); ++i) all.push_back(list.item(i));
    return all;
  }

  IXMLDOMNode AnyElement() {
    std::vector<IXMLDOMNode> all = Elements();
    return all.empty() ? IXMLDOMNode() : all[Below(static_cast<uint32_t>(all.size()))];
  }

  void Insert(IXMLDOMNode Parent, const IXMLDOMNode& Child) {
    long n = Parent.childNodes().length();
    if (n == 0 || Below(2)) Parent.appendChild(Child);
    else Parent.insertBefore(Child, Parent.childNodes().item(static_cast<long>(Below(static_cast<uint32_t>(n)))));
  }

  void EditOnce() {
    IXMLDOMNode target = AnyElement();
    if (!target) {
      IXMLDOMElement root = FDoc.createElement(QName());
      FDoc.appendChild(root);
      root.setAttribute("xmlns:a", "urn:1");
      root.setAttribute("xmlns:b", "urn:2");
      return;
    }
    IXMLDOMElement el(target);
    switch (Below(14)) {
      case 0:
      case 1: Insert(el, FDoc.createElement(QName())); break;
      case 2:
      case 3: {
        uint32_t kind = Below(4);
        std::string name = kind == 0 ? "xmlns" : kind == 1 ? "xmlns:" + Prefix() : QName();
        if (name == "xmlns:") name = "xmlns";
        std::string value = kind < 2 ? Uri() : Value();
        if (kind == 1 && value.empty() && Below(8)) value = "urn:2";
        el.setAttribute(name, value);
        break;
      }
      case 4: Insert(el, FDoc.createNode(NODE_ELEMENT, QName(), Uri())); break;
      case 5: {
        IXMLDOMAttribute a(FDoc.createNode(NODE_ATTRIBUTE, QName(), Uri()));
        a.value(Value());
        el.setAttributeNode(a);
        break;
      }
      case 6: Insert(el, FDoc.createTextNode(Below(4) ? Value() : std::string())); break;
      case 7: {
        switch (Below(3)) {
          case 0: Insert(el, FDoc.createCDATASection(Below(3) ? "c" : "a]]>b")); break;
          case 1: Insert(el, FDoc.createComment(Below(8) ? "k" : "a--b")); break;
          default: Insert(el, FDoc.createProcessingInstruction(Below(8) ? "pi" : "xml", Below(2) ? "d" : " d"));
        }
        break;
      }
      case 8: {
        IXMLDOMNode moved = AnyElement();
        if (moved != FDoc.documentElement()) Insert(el, moved);
        break;
      }
      case 9: {
        IXMLDOMNamedNodeMap attributes = el.attributes();
        if (attributes.length() > 0)
          el.removeAttribute(attributes.item(static_cast<long>(Below(static_cast<uint32_t>(attributes.length())))).nodeName());
        break;
      }
      case 10: {
        IXMLDOMNode child = el.firstChild();
        if (child && Below(2)) child = el.lastChild();
        if (child) el.removeChild(child);
        break;
      }
      case 11: {
        IXMLDOMDocumentFragment f = FDoc.createDocumentFragment();
        f.appendChild(FDoc.createElement(QName())).appendChild(FDoc.createTextNode("f"));
        f.appendChild(FDoc.createElement(QName()));
        Insert(el, f);
        break;
      }
      case 12:
        if (Below(3) == 0) el.text(Value());
        else Insert(el, el.cloneNode(true));
        break;
      default:
        if (Below(4) == 0) Insert(el, FDoc.createEntityReference("amp"));
        else el.setAttribute(QName(), Value());
    }
  }
};

TEST(DomBind, RandomEditsMatchTheTextRoundTrip) {
  constexpr uint32_t Seeds = 3000;
  int inPlace = 0, failed = 0;
  for (uint32_t seed = 1; seed <= Seeds; ++seed) {
    IXMLDOMDocument bound = IXMLDOMDocument::Create();
    IXMLDOMDocument parsed = IXMLDOMDocument::Create();
    TRandomEditor bindEditor(bound, seed), parseEditor(parsed, seed);
    bindEditor.LoadStart();
    parseEditor.LoadStart();
    // Two rounds: edits on a tree bound in place must behave as on a reparsed one.
    for (int round = 0; round < 2; ++round) {
      int edits = 1 + static_cast<int>(seed % 7);
      bindEditor.Edit(edits);
      parseEditor.Edit(edits);
      TRun viaBind = Finish(bound, true);
      TRun viaText = Finish(parsed, false);
      SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
      ExpectSame(viaBind.Outcome, viaText.Outcome);
      if (HasFailure()) return;
      inPlace += viaBind.InPlace;
      failed += !viaBind.Outcome.Ok;
    }
  }
  // The cases must reach both ways, and errors.
  EXPECT_GT(inPlace, static_cast<int>(Seeds) / 2);
  EXPECT_LT(inPlace, static_cast<int>(Seeds) * 2 - 200);
  EXPECT_GT(failed, 100);
  std::printf("in place %d, round trip %d (of which failed %d)\n", inPlace, Seeds * 2 - inPlace, failed);
}

}  // namespace
}  // namespace kx
