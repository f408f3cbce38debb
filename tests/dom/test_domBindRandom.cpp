// Namespace binding in place against the text round trip on random documents and random
// edits: every mutating operation of the DOM, on twins built from one seed, with several binds
// between edits (see domBindOracle.h for what is compared).
#include "domBindOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

using namespace bindoracle;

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
    static const char* const odd[] = {"urn:a b", "urn:x&amp;y",
                                      "http://www.w3.org/XML/1998/namespace"};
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
    static const char* const texts[] = {"t",        " ",         "\n  ", "a &amp; b", "&#13;\n",
                                        "\xC3\xA9", "&lt;x&gt;", "1",    "]]&gt;",    "-"};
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
        case 0:
          Out += Text();
          break;
        case 1:
          Out += "<!--c-->";
          break;
        case 2:
          Out += "<![CDATA[d]]>";
          break;
        default:
          Element(Out, Scope, Depth + 1);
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

  // Any node below the document, elements included.
  IXMLDOMNode AnyNode() {
    std::vector<IXMLDOMNode> all;
    std::vector<IXMLDOMNode> todo{FDoc};
    while (!todo.empty()) {
      IXMLDOMNode n = todo.back();
      todo.pop_back();
      for (IXMLDOMNode c = n.firstChild(); c; c = c.nextSibling()) {
        all.push_back(c);
        todo.push_back(c);
      }
    }
    return all.empty() ? IXMLDOMNode() : all[Below(static_cast<uint32_t>(all.size()))];
  }

  IXMLDOMNode AnyChild(const IXMLDOMNode& Parent) {
    long n = Parent.childNodes().length();
    return n == 0 ? IXMLDOMNode()
                  : Parent.childNodes().item(static_cast<long>(Below(static_cast<uint32_t>(n))));
  }

  IXMLDOMNode AnyAttribute(const IXMLDOMNode& El) {
    IXMLDOMNamedNodeMap attributes = El.attributes();
    long n = attributes.length();
    return n == 0 ? IXMLDOMNode()
                  : attributes.item(static_cast<long>(Below(static_cast<uint32_t>(n))));
  }

  void Insert(IXMLDOMNode Parent, const IXMLDOMNode& Child) {
    long n = Parent.childNodes().length();
    if (n == 0 || Below(2))
      Parent.appendChild(Child);
    else
      Parent.insertBefore(
          Child, Parent.childNodes().item(static_cast<long>(Below(static_cast<uint32_t>(n)))));
  }

  IXMLDOMNode NewLeaf() {
    switch (Below(5)) {
      case 0:
        return FDoc.createCDATASection(Below(3) ? "c" : "a]]>b");
      case 1:
        return FDoc.createComment(Below(8) ? "k" : "a--b");
      case 2:
        return FDoc.createProcessingInstruction(Below(8) ? "pi" : "xml", Below(2) ? "d" : " d");
      default:
        return FDoc.createTextNode(Below(4) ? Value() : std::string());
    }
  }

  // An attribute or declaration made by one of the document's factories.
  IXMLDOMAttribute NewAttribute() {
    IXMLDOMAttribute a;
    switch (Below(3)) {
      case 0:
        a = IXMLDOMAttribute(FDoc.createNode(NODE_ATTRIBUTE, QName(), Uri()));
        break;
      case 1: {
        std::string p = Prefix();
        a = FDoc.createAttribute(p.empty() ? "xmlns" : "xmlns:" + p);
        a.value(p.empty() || Below(8) ? Uri() : "urn:2");
        return a;
      }
      default:
        a = FDoc.createAttribute(QName());
    }
    a.value(Value());
    return a;
  }

  // A node to put somewhere: a new one, or one moved from elsewhere in the document.
  IXMLDOMNode NewOrMoved() {
    switch (Below(4)) {
      case 0:
        return FDoc.createElement(QName());
      case 1:
        return NewLeaf();
      case 2: {
        IXMLDOMNode n = AnyNode();
        return n && n != FDoc.documentElement() ? n : FDoc.createElement(QName());
      }
      default:
        return FDoc.createNode(NODE_ELEMENT, QName(), Uri());
    }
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
    switch (Below(26)) {
      case 0:
      case 1:
        Insert(el, FDoc.createElement(QName()));
        break;
      case 2:
      case 3: {  // setAttribute: declarations and attributes, new or replaced
        uint32_t kind = Below(4);
        std::string name = kind == 0 ? "xmlns" : kind == 1 ? "xmlns:" + Prefix() : QName();
        if (name == "xmlns:") name = "xmlns";
        std::string value = kind < 2 ? Uri() : Value();
        if (kind == 1 && value.empty() && Below(8)) value = "urn:2";
        el.setAttribute(name, value);
        break;
      }
      case 4:
        Insert(el, FDoc.createNode(NODE_ELEMENT, QName(), Uri()));
        break;
      case 5: {  // setAttributeNode / setNamedItem with a new node
        IXMLDOMAttribute a = NewAttribute();
        if (Below(2))
          el.setAttributeNode(a);
        else
          el.attributes().setNamedItem(a);
        break;
      }
      case 6:
        Insert(el, FDoc.createTextNode(Below(4) ? Value() : std::string()));
        break;
      case 7:
        Insert(el, NewLeaf());
        break;
      case 8: {  // an element moved between parents
        IXMLDOMNode moved = AnyElement();
        if (moved != FDoc.documentElement()) Insert(el, moved);
        break;
      }
      case 9: {  // removeAttribute / removeAttributeNode / removeNamedItem
        IXMLDOMNode a = AnyAttribute(el);
        if (!a) break;
        switch (Below(3)) {
          case 0:
            el.removeAttribute(a.nodeName());
            break;
          case 1:
            el.removeAttributeNode(IXMLDOMAttribute(a));
            break;
          default:
            el.attributes().removeNamedItem(a.nodeName());
        }
        break;
      }
      case 10: {
        IXMLDOMNode child = Below(3) ? AnyChild(el) : el.firstChild();
        if (child) el.removeChild(child);
        break;
      }
      case 11: {  // a fragment of new and moved nodes
        IXMLDOMDocumentFragment f = FDoc.createDocumentFragment();
        f.appendChild(FDoc.createElement(QName())).appendChild(FDoc.createTextNode("f"));
        f.appendChild(Below(3) ? FDoc.createElement(QName()) : NewOrMoved());
        if (Below(2)) f.appendChild(NewLeaf());
        Insert(el, f);
        break;
      }
      case 12:
        if (Below(3) == 0)
          el.text(Below(4) ? Value() : std::string());
        else
          Insert(el, el.cloneNode(true));
        break;
      case 13:
        if (Below(4) == 0)
          Insert(el, FDoc.createEntityReference("amp"));
        else
          el.setAttribute(QName(), Value());
        break;
      case 14:
      case 15: {  // replaceChild with a new or a moved node
        IXMLDOMNode old = AnyChild(el);
        if (old) el.replaceChild(NewOrMoved(), old);
        break;
      }
      case 16:
      case 17: {  // nodeValue of character data, comments and processing instructions
        IXMLDOMNode n = AnyNode();
        if (!n || n.nodeType() == NODE_ELEMENT || n.nodeType() == NODE_ENTITY_REFERENCE) break;
        static const char* const data[] = {"", "z", "a--b", "-", "x]]>y", " lead", "\r\n", "q\x01"};
        if (Below(2))
          n.nodeValue(Pick(data));
        else
          IXMLDOMCharacterData(n) ? IXMLDOMCharacterData(n).data(Value()) : n.nodeValue(Value());
        break;
      }
      case 18: {  // nodeValue / value / text of an attribute or a declaration in place
        IXMLDOMNode a = AnyAttribute(el);
        if (!a) break;
        bool declaration = a.namespaceURI() == "http://www.w3.org/2000/xmlns/";
        std::string value = declaration ? Uri() : Value();
        switch (Below(3)) {
          case 0:
            a.nodeValue(value);
            break;
          case 1:
            IXMLDOMAttribute(a).value(value);
            break;
          default:
            a.text(value);
        }
        break;
      }
      case 19: {  // any node moved between parents, or before one of its new siblings
        IXMLDOMNode n = AnyNode();
        if (!n || n == FDoc.documentElement()) break;
        Insert(Below(4) ? el : IXMLDOMNode(n.parentNode()), n);
        break;
      }
      case 20: {  // the top level: comments and processing instructions, the document element
        switch (Below(6)) {
          case 0:
          case 1:
            Insert(FDoc, Below(2) ? IXMLDOMNode(FDoc.createComment("top"))
                                  : FDoc.createProcessingInstruction("t", "v"));
            break;
          case 2: {
            IXMLDOMElement root = FDoc.createElement(QName());
            if (Below(2)) root.setAttribute("xmlns:a", "urn:1");
            if (IXMLDOMNode old = FDoc.documentElement()) {
              while (old.firstChild() && Below(3)) root.appendChild(old.firstChild());
            }
            FDoc.documentElement(root);
            break;
          }
          case 3: {
            IXMLDOMNode top = AnyChild(FDoc);
            if (top && (top.nodeType() != NODE_ELEMENT || Below(4) == 0)) FDoc.removeChild(top);
            break;
          }
          case 4: {  // the document element moved under a new one
            IXMLDOMElement root = FDoc.createElement(QName());
            IXMLDOMNode old = FDoc.documentElement();
            if (old)
              FDoc.replaceChild(root, old);
            else
              FDoc.appendChild(root);
            if (old) root.appendChild(old);
            break;
          }
          default: {
            IXMLDOMNode top = AnyChild(FDoc);
            if (top && top.nodeType() != NODE_ELEMENT) Insert(el, top);
          }
        }
        break;
      }
      case 21: {  // a subtree built off the tree from new and moved nodes, then put in
        IXMLDOMElement e = FDoc.createElement(QName());
        e.setAttribute(QName(), Value());
        IXMLDOMNode inner = e.appendChild(FDoc.createElement(QName()));
        IXMLDOMNode moved = AnyElement();
        if (moved && moved != FDoc.documentElement() && moved != el) inner.appendChild(moved);
        inner.appendChild(NewLeaf());
        if (Below(2)) e.setAttribute("xmlns:" + Prefix(), Uri());
        if (Below(3) == 0) IXMLDOMElement(inner).setAttributeNode(NewAttribute());
        Insert(el, Below(4) ? e : e.cloneNode(true));
        break;
      }
      case 22: {  // shallow and deep copies of any node
        IXMLDOMNode n = AnyNode();
        if (n) Insert(el, n.cloneNode(Below(2) == 0));
        break;
      }
      case 23: {  // a declaration copied from another element
        IXMLDOMNode other = AnyElement();
        IXMLDOMNode a = other ? AnyAttribute(other) : IXMLDOMNode();
        if (a) el.setAttributeNode(IXMLDOMAttribute(a.cloneNode(false)));
        break;
      }
      case 24:  // parse settings, now and then
        if (Below(6) == 0)
          FDoc.setProperty("MaxElementDepth", Below(2) ? "5" : "10000");
        else if (Below(6) == 0)
          FDoc.preserveWhiteSpace(!FDoc.preserveWhiteSpace());
        break;
      default:
        el.setAttribute(QName(), Value());
    }
  }
};

TEST(DomBind, RandomEditsMatchTheTextRoundTrip) {
  constexpr uint32_t Seeds = 2500;
  constexpr int Rounds = 4;
  int binds = 0, inPlace = 0, failed = 0;
  for (uint32_t seed = 1; seed <= Seeds; ++seed) {
    IXMLDOMDocument bound = IXMLDOMDocument::Create();
    IXMLDOMDocument parsed = IXMLDOMDocument::Create();
    TRandomEditor bindEditor(bound, seed), parseEditor(parsed, seed);
    bindEditor.LoadStart();
    parseEditor.LoadStart();
    // Several binds: edits on a tree bound in place must behave as on a reparsed one, and a
    // bind without edits in between (edits 0) must change nothing.
    for (int round = 0; round < Rounds; ++round) {
      int edits = static_cast<int>((seed + 5 * static_cast<uint32_t>(round)) % 6);
      bindEditor.Edit(edits);
      parseEditor.Edit(edits);
      TRun viaBind = Finish(bound, true);
      TRun viaText = Finish(parsed, false);
      SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
      ExpectSame(viaBind.Outcome, viaText.Outcome);
      if (HasFailure()) return;
      ++binds;
      inPlace += viaBind.InPlace;
      failed += !viaBind.Outcome.Ok;
    }
  }
  // The cases must reach both ways, and errors.
  EXPECT_GT(inPlace, binds / 3);
  EXPECT_LT(inPlace, binds - binds / 10);
  EXPECT_GT(failed, binds / 50);
  std::printf("binds %d: in place %d, round trip %d (of which failed %d)\n", binds, inPlace,
              binds - inPlace, failed);
}

}  // namespace
}  // namespace kx
