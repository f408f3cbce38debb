// Namespace binding in place: elements and attributes created by qualified name get the binding
// that serializing the document and parsing its text again would give them, without that text
// round trip. Everything else the round trip would change or refuse (a parse error, merged or
// vanishing text, rewritten character data, added declarations, ...) is left to the round trip
// itself, so that the two ways never differ in result or error.
//
// After a parse, and after a bind, the tree is exactly what parsing its own text gives. From then
// on the DOM records in the tree's store what each change can affect (a subtree put in place or
// whose declarations changed, an element whose attributes changed, a text-like node whose data
// or whose neighbour before it changed, the document's top level), and only that is checked,
// each part in the scope and at the depth where it now stands. An unchanged node keeps its
// scope, depth and neighbours, so the round trip gives it back as it is. A store changed
// everywhere (a new document, changed parse settings, a change that could not be placed, too
// many records) gets the check of the whole tree.
#include <kxsoap/platform/dom/domDocument.h>

#include <kxsoap/platform/dom/detail/domImpl.h>

#include <libxml/parserInternals.h>
#include <libxml/uri.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kx {

using namespace domimpl;

namespace {

constexpr std::string_view XmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XmlnsNs = "http://www.w3.org/2000/xmlns/";
// Single strings longer than this, and names longer than the parser's usual name limit, are
// left to the parser; real documents never come near either.
constexpr std::size_t MaxValueBytes = 100u << 20;
constexpr std::size_t MaxNameBytes = 50000;
// Room for the XML declaration and the line ends after top-level nodes.
constexpr std::size_t DocumentBytes = 64;
// Ancestor steps spent on the scopes of recorded changes before the whole tree is checked
// instead (only reached by very many changes deep down).
constexpr std::size_t MaxScopeSteps = 1u << 22;
// Where a recorded node stands now (see TBinder::Locate); values from 0 on are depths.
constexpr long Outside = -1;  // not in the document's tree
constexpr long Covered = -2;  // in a subtree that is checked as a whole

std::string_view View(const xmlChar* S) noexcept {
  return S ? std::string_view(C(S)) : std::string_view();
}

// Is A (nullptr: no prefix) the prefix B (BIsNull: no prefix)? Without measuring A first: this
// runs for every binding against every declaration in scope.
bool SamePrefix(const xmlChar* A, std::string_view B, bool BIsNull) noexcept {
  if (!A || BIsNull) return !A && BIsNull;
  for (std::size_t i = 0; i < B.size(); ++i)
    if (A[i] != static_cast<xmlChar>(B[i])) return false;
  return A[B.size()] == 0;
}

// The qualified name of a node created by name, split at its colon.
struct TSplitName {
  bool HasPrefix = false;
  std::string_view Prefix, Local;
};

TSplitName Split(std::string_view name) noexcept {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {false, {}, name};
  return {true, name.substr(0, colon), name.substr(colon + 1)};
}

// Byte classes of character data: ordinary (tab and line feed included), the end of the text,
// carriage return, the lead byte 0xEF (of U+FFFE and U+FFFF among others), and the control
// characters that are no XML characters.
enum : uint8_t { BcPlain, BcEnd, BcCr, BcEF, BcBad };

constexpr std::array<uint8_t, 256> ByteClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 1; c < 0x20; ++c) t[c] = BcBad;
  t[0] = BcEnd;
  t['\t'] = t['\n'] = BcPlain;
  t['\r'] = BcCr;
  t[0xEF] = BcEF;
  return t;
}();

// One byte at I that is not plain: false for a character the parser refuses.
bool IsXmlByte(const xmlChar* Text, std::size_t I, uint8_t Class, bool& HasCr) noexcept {
  switch (Class) {
    case BcCr:
      HasCr = true;
      return true;
    // Valid UTF-8: two continuation bytes follow (a mismatch stops before the text's end).
    case BcEF:
      return !(Text[I + 1] == 0xBF && (Text[I + 2] == 0xBE || Text[I + 2] == 0xBF));
    case BcBad:
      return false;
    default:
      return true;
  }
}

// Character data the parser gives back unchanged once the serializer has escaped it: only
// XML 1.0 characters (the text is valid UTF-8 already; U+FFFE and U+FFFF and the C0 controls
// other than tab, line feed and carriage return are what remains to refuse). Sets Length and
// whether a carriage return occurs. Most texts are short and are checked as their end is
// found; the rest of a long one goes eight bytes at a time (a word without a byte below 0x20
// and without 0xEF needs no closer look).
bool IsXmlText(const xmlChar* S, std::size_t& Length, bool& HasCr) noexcept {
  constexpr std::size_t Short = 32;
  HasCr = false;
  Length = 0;
  if (!S) return true;
  for (std::size_t i = 0; i < Short; ++i) {
    uint8_t cls = ByteClasses[S[i]];
    if (cls == BcPlain) continue;
    if (cls == BcEnd) {
      Length = i;
      return true;
    }
    if (!IsXmlByte(S, i, cls, HasCr)) return false;
  }
  Length = Short + std::strlen(C(S + Short));
  if (Length > MaxValueBytes) return false;
  constexpr uint64_t Ones = 0x0101010101010101ull;
  constexpr uint64_t High = 0x8080808080808080ull;
  for (std::size_t i = Short; i < Length;) {
    if (i + 8 <= Length) {
      uint64_t w;
      std::memcpy(&w, S + i, 8);
      const uint64_t ef = w ^ (0xEF * Ones);
      if (!((((w - 0x20 * Ones) & ~w) | ((ef - Ones) & ~ef)) & High)) {
        i += 8;
        continue;
      }
    }
    for (std::size_t end = std::min(i + 8, Length); i < end; ++i) {
      uint8_t cls = ByteClasses[S[i]];
      if (cls != BcPlain && !IsXmlByte(S, i, cls, HasCr)) return false;
    }
  }
  return true;
}

bool IsUriChar(unsigned char C) noexcept {
  // ASCII without space, controls and the characters that need escaping in an attribute value,
  // so that a declaration is written verbatim whatever the serializer escapes.
  return C > 0x20 && C < 0x7F && C != '"' && C != '\'' && C != '&' && C != '<' && C != '>';
}

// A prefixed attribute as the parser compares it.
struct TAttrKey {
  const xmlChar* Href;
  std::string_view Prefix, Local;
};

// The parser refuses an attribute written twice, and two attributes with the same local name in
// the same namespace. Sorts Keys (prefixed attributes only).
bool HasDuplicate(std::vector<TAttrKey>& Keys) {
  if (Keys.size() < 2) return false;
  std::sort(Keys.begin(), Keys.end(),
            [](const TAttrKey& A, const TAttrKey& B) { return A.Local < B.Local; });
  for (std::size_t begin = 0, end = 0; begin < Keys.size(); begin = end) {
    end = begin + 1;
    while (end < Keys.size() && Keys[end].Local == Keys[begin].Local) ++end;
    for (std::size_t i = begin; i < end; ++i) {
      for (std::size_t j = begin; j < i; ++j) {
        const TAttrKey& a = Keys[i];
        const TAttrKey& b = Keys[j];
        if (a.Prefix == b.Prefix || xmlStrEqual(a.Href, b.Href)) return true;
      }
    }
  }
  return false;
}

// Plans the bindings, over the whole tree or over what the store's record says changed, and
// applies them only when the text round trip is sure to give exactly the same document.
class TBinder {
 public:
  enum class TVerdict {
    Fits,     // the bindings planned are all the round trip would change
    Refused,  // the round trip would change more than the bindings (or fail)
    Unsure,   // the record cannot tell: the whole tree is to be checked
  };

  TBinder(xmlDocPtr Doc, const Document& Settings)
      : FDoc(Doc), FDocNode(reinterpret_cast<xmlNodePtr>(Doc)), FSettings(Settings) {}

  // The whole tree. False: the round trip would change more than the bindings (or fail).
  bool Plan();
  // Only what the record of St can affect; St's size bound covers the rest of the tree.
  TVerdict PlanChanges(const Store& St);
  void Apply();
  // An upper bound of the serialized size of what was checked.
  std::size_t Bytes() const noexcept { return FBytes; }
  // The largest text the parser takes with the document's settings.
  std::size_t Limit() const noexcept;

 private:
  struct TChange {
    xmlNodePtr Node;
    xmlNsPtr Ns;       // nullptr: the document's xml namespace
    bool StripPrefix;  // the name still holds the prefix it was created with
  };

  xmlDocPtr FDoc;
  xmlNodePtr FDocNode;
  const Document& FSettings;
  std::vector<xmlNsPtr> FScope;  // declarations in scope, innermost last
  std::vector<std::size_t> FMarks;
  std::vector<TChange> FChanges;
  std::vector<TAttrKey> FKeys;
  std::size_t FBytes = 0;  // upper bound of the serialized size

  // For the recorded changes: the subtrees checked as a whole, where each node met so far
  // stands, the nodes checked already, and whose scope FScope holds.
  std::unordered_set<xmlNodePtr> FRoots;
  std::unordered_map<xmlNodePtr, long> FWhere;
  std::unordered_set<xmlNodePtr> FDone;
  std::vector<xmlNodePtr> FPath, FAncestors;
  xmlNodePtr FScopeOwner = nullptr;
  std::size_t FScopeSteps = 0;

  xmlNsPtr Lookup(std::string_view Prefix, bool Null) const noexcept;
  bool CheckDeclarations(xmlNodePtr El);
  bool BindElement(xmlNodePtr El);
  bool BindAttributes(xmlNodePtr El);
  bool CheckLeaf(xmlNodePtr N);
  bool WithinAttributeLimit(xmlNodePtr El) const noexcept;
  bool Enter(xmlNodePtr El, long Depth);
  void Leave() {
    FScope.resize(FMarks.back());
    FMarks.pop_back();
  }
  bool WalkElement(xmlNodePtr Root, long Depth);
  bool VersionOk() const noexcept;
  bool CheckTopLevel();
  long Locate(xmlNodePtr Node);
  bool ScopeOf(xmlNodePtr Parent);
  void Add(std::size_t Bytes) noexcept { FBytes += Bytes; }
};

xmlNsPtr TBinder::Lookup(std::string_view Prefix, bool Null) const noexcept {
  for (auto it = FScope.rbegin(); it != FScope.rend(); ++it)
    if (SamePrefix((*it)->prefix, Prefix, Null)) return *it;
  return nullptr;
}

// The element's own declarations, as the parser checks them; pushed onto the scope.
bool TBinder::CheckDeclarations(xmlNodePtr El) {
  for (xmlNsPtr ns = El->nsDef; ns; ns = ns->next) {
    if (ns->type != XML_NAMESPACE_DECL) return false;
    std::string_view prefix = View(ns->prefix);
    std::string_view href = View(ns->href);
    // The serializer never writes a declaration of "xml"; "xmlns" cannot be declared.
    if (ns->prefix && (prefix == "xml" || prefix == "xmlns" || prefix.size() > MaxNameBytes))
      return false;
    for (xmlNsPtr other = El->nsDef; other != ns; other = other->next)
      if (SamePrefix(other->prefix, prefix, !ns->prefix)) return false;  // declared twice
    if (href.size() > MaxValueBytes || href == XmlNs || href == XmlnsNs) return false;
    if (href.empty()) {
      if (ns->prefix) return false;  // a prefix cannot be undeclared
    } else {
      if (!std::all_of(href.begin(), href.end(),
                       [](char c) { return IsUriChar(static_cast<unsigned char>(c)); }))
        return false;
      xmlURIPtr uri = xmlParseURI(C(ns->href));
      if (!uri) return false;
      xmlFreeURI(uri);
    }
    Add(prefix.size() + href.size() + 12);
    FScope.push_back(ns);
  }
  return true;
}

bool TBinder::BindElement(xmlNodePtr El) {
  std::string_view name = View(El->name);
  if (name.size() > MaxNameBytes) return false;
  if (xmlNsPtr ns = El->ns) {
    if (!ns->href) return false;
    std::string_view prefix = View(ns->prefix);
    Add(2 * (name.size() + prefix.size()) + 8);
    if (ns->prefix && prefix == "xml") {
      if (View(ns->href) != XmlNs) return false;
      if (ns != FDoc->oldNs) FChanges.push_back({El, nullptr, false});
      return true;
    }
    // Written with its prefix, it binds to the innermost declaration of that prefix; anything
    // but the same namespace there would make the serializer add a declaration.
    if (!*ns->href) return false;
    xmlNsPtr decl = Lookup(prefix, !ns->prefix);
    if (decl != ns && (!decl || !xmlStrEqual(decl->href, ns->href))) return false;
    if (decl != ns) FChanges.push_back({El, decl, false});
    return true;
  }
  Add(2 * name.size() + 8);
  TSplitName split = Split(name);
  if (!split.HasPrefix) {
    // The default namespace in scope, if any (xmlns="" undeclares it).
    xmlNsPtr decl = Lookup({}, true);
    if (decl && decl->href && *decl->href) FChanges.push_back({El, decl, false});
    return true;
  }
  if (split.Prefix == "xml") {
    FChanges.push_back({El, nullptr, true});
    return true;
  }
  if (split.Prefix == "xmlns") return false;
  xmlNsPtr decl = Lookup(split.Prefix, false);
  if (!decl) return false;  // an undeclared prefix: the parse error is the round trip's
  FChanges.push_back({El, decl, true});
  return true;
}

// Attribute names are unique on an element (the DOM replaces an attribute of the same name), so
// only attributes with a prefix can clash once bound: two prefixes for the same namespace.
bool TBinder::BindAttributes(xmlNodePtr El) {
  FKeys.clear();
  for (xmlAttrPtr a = El->properties; a; a = a->next) {
    if (a->type != XML_ATTRIBUTE_NODE) return false;
    for (xmlNodePtr c = a->children; c; c = c->next) {
      std::size_t length = 0;
      bool cr = false;
      if (c->type != XML_TEXT_NODE || !IsXmlText(c->content, length, cr)) return false;
      Add(EscapeFactor * length);
    }
    std::string_view name = View(a->name);
    if (name.size() > MaxNameBytes) return false;
    Add(name.size() + 8);
    auto node = reinterpret_cast<xmlNodePtr>(a);
    if (xmlNsPtr ns = a->ns) {
      // An attribute is bound through a prefix only.
      if (!ns->prefix || !ns->href || !*ns->href) return false;
      std::string_view prefix = View(ns->prefix);
      Add(prefix.size());
      if (prefix == "xml") {
        // xml:id is checked and registered as an ID by the parser.
        if (View(ns->href) != XmlNs || name == "id") return false;
        if (ns != FDoc->oldNs) FChanges.push_back({node, nullptr, false});
        FKeys.push_back({X(XmlNs.data()), prefix, name});
        continue;
      }
      xmlNsPtr decl = Lookup(prefix, false);
      if (decl != ns && (!decl || !xmlStrEqual(decl->href, ns->href))) return false;
      if (decl != ns) FChanges.push_back({node, decl, false});
      FKeys.push_back({ns->href, prefix, name});
      continue;
    }
    TSplitName split = Split(name);
    if (!split.HasPrefix) {
      if (name == "xmlns") return false;
      continue;  // in no namespace
    }
    if (split.Prefix == "xml") {
      if (split.Local == "id") return false;
      FChanges.push_back({node, nullptr, true});
      FKeys.push_back({X(XmlNs.data()), split.Prefix, split.Local});
      continue;
    }
    if (split.Prefix == "xmlns") return false;
    xmlNsPtr decl = Lookup(split.Prefix, false);
    if (!decl) return false;
    FChanges.push_back({node, decl, true});
    FKeys.push_back({decl->href, split.Prefix, split.Local});
  }
  return !HasDuplicate(FKeys);
}

// Text, CDATA, comments and processing instructions the parser gives back unchanged.
bool TBinder::CheckLeaf(xmlNodePtr N) {
  std::size_t length = 0;
  bool cr = false;
  if (!IsXmlText(N->content, length, cr)) return false;
  std::string_view data(N->content ? C(N->content) : "", length);
  switch (N->type) {
    case XML_TEXT_NODE:
      // Empty text vanishes and neighbouring text merges when parsed; a carriage return is
      // written as a character reference and comes back. (Text marked "no escaping" is written
      // as it is.)
      if (length == 0 || N->name == xmlStringTextNoenc) return false;
      if (N->prev && N->prev->type == XML_TEXT_NODE) return false;
      break;
    case XML_CDATA_SECTION_NODE:
      // Line ends are normalized inside; "]]>" splits the section; neighbouring sections merge.
      if (length == 0 || cr || data.find("]]>") != std::string_view::npos) return false;
      if (N->prev && N->prev->type == XML_CDATA_SECTION_NODE) return false;
      break;
    case XML_COMMENT_NODE:
      if (cr || data.find("--") != std::string_view::npos || (length && data.back() == '-'))
        return false;
      break;
    case XML_PI_NODE: {
      std::string_view target = View(N->name);
      if (target.size() > MaxNameBytes || target.find(':') != std::string_view::npos) return false;
      if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
          (target[2] | 0x20) == 'l')
        return false;
      // The parser skips white space after the target and stops at the first "?>".
      if (cr || data.find("?>") != std::string_view::npos) return false;
      if (length && (data[0] == ' ' || data[0] == '\t' || data[0] == '\n')) return false;
      Add(target.size());
      break;
    }
    default:
      return false;  // entity references and anything else
  }
  Add(EscapeFactor * length + 16);
  return true;
}

// Whether the element's attributes and namespace declarations are within the parse's limit.
bool TBinder::WithinAttributeLimit(xmlNodePtr El) const noexcept {
  const long max = FSettings.MaxElementAttributes;
  if (max <= 0) return true;
  long count = 0;
  for (xmlNsPtr ns = El->nsDef; ns; ns = ns->next)
    if (++count > max) return false;
  for (xmlAttrPtr a = El->properties; a; a = a->next)
    if (++count > max) return false;
  return true;
}

bool TBinder::Enter(xmlNodePtr El, long Depth) {
  if (FSettings.MaxElementDepth > 0 && Depth > FSettings.MaxElementDepth) return false;
  if (!WithinAttributeLimit(El)) return false;
  FMarks.push_back(FScope.size());
  return CheckDeclarations(El) && BindElement(El) && BindAttributes(El);
}

// Every element of the subtree in document order, without recursion; Root is at Depth (the
// document element at 1) and FScope holds the declarations of its ancestors.
bool TBinder::WalkElement(xmlNodePtr Root, long Depth) {
  long depth = Depth;
  if (!Enter(Root, depth)) return false;
  xmlNodePtr cur = Root->children;
  xmlNodePtr parent = Root;
  for (;;) {
    if (!cur) {
      Leave();
      if (parent == Root) return true;
      cur = parent->next;
      parent = parent->parent;
      --depth;
      continue;
    }
    if (cur->type == XML_ELEMENT_NODE) {
      if (!Enter(cur, ++depth)) return false;
      parent = cur;
      cur = cur->children;
      continue;
    }
    if (!CheckLeaf(cur)) return false;
    cur = cur->next;
  }
}

bool TBinder::VersionOk() const noexcept {
  const xmlChar* version = FDoc->version;
  return !version || xmlStrEqual(version, X("1.0"));
}

std::size_t TBinder::Limit() const noexcept {
  std::size_t limit = static_cast<std::size_t>(INT_MAX);
  if (FSettings.MaxXmlSizeKb > 0)
    limit = std::min(limit, static_cast<std::size_t>(FSettings.MaxXmlSizeKb) * 1024);
  return limit;
}

// The document's own children: comments and processing instructions around one element (the
// element itself is walked on its own).
bool TBinder::CheckTopLevel() {
  bool element = false;
  for (xmlNodePtr n = FDoc->children; n; n = n->next) {
    Add(2);
    if (n->type == XML_ELEMENT_NODE) {
      element = true;
    } else if (n->type != XML_COMMENT_NODE && n->type != XML_PI_NODE) {
      return false;
    } else if (!CheckLeaf(n)) {
      return false;
    }
  }
  return element;  // "no root element": the parse error is the round trip's
}

bool TBinder::Plan() {
  if (!VersionOk()) return false;
  Add(DocumentBytes);
  if (!CheckTopLevel()) return false;
  if (!WalkElement(xmlDocGetRootElement(FDoc), 1)) return false;
  return FBytes <= Limit();
}

// Where Node stands now: Outside the tree, Covered (it or an ancestor is a subtree checked as a
// whole), or its depth (the number of elements from the document element down to it; 0 for the
// document). Each node is looked at once, however many changes lie below it.
long TBinder::Locate(xmlNodePtr Node) {
  FPath.clear();
  long where = Outside;
  for (xmlNodePtr p = Node; p; p = p->parent) {
    if (p == FDocNode) {
      where = 0;
      break;
    }
    if (auto known = FWhere.find(p); known != FWhere.end()) {
      where = known->second;
      break;
    }
    FPath.push_back(p);
  }
  for (auto it = FPath.rbegin(); it != FPath.rend(); ++it) {
    if (where >= 0) {
      if (FRoots.count(*it))
        where = Covered;
      else if ((*it)->type == XML_ELEMENT_NODE)
        ++where;
    }
    FWhere.emplace(*it, where);
  }
  return where;
}

// Fills FScope with the declarations of Parent and its ancestors (unchanged since the tree
// settled, or inside a subtree checked as a whole). False when the budget for this is spent.
bool TBinder::ScopeOf(xmlNodePtr Parent) {
  if (Parent == FScopeOwner) return true;  // each check leaves FScope as it found it
  FScope.clear();
  FMarks.clear();
  FScopeOwner = nullptr;
  FAncestors.clear();
  for (xmlNodePtr p = Parent; p && p != FDocNode; p = p->parent) {
    if (++FScopeSteps > MaxScopeSteps) return false;
    FAncestors.push_back(p);
  }
  for (auto it = FAncestors.rbegin(); it != FAncestors.rend(); ++it) {
    for (xmlNsPtr ns = (*it)->nsDef; ns; ns = ns->next) {
      if (++FScopeSteps > MaxScopeSteps) return false;
      FScope.push_back(ns);
    }
  }
  FScopeOwner = Parent;
  return true;
}

TBinder::TVerdict TBinder::PlanChanges(const Store& St) {
  if (!VersionOk()) return TVerdict::Refused;
  if (St.IsTopLevelChanged() && !CheckTopLevel()) return TVerdict::Refused;
  const std::vector<Change>& changes = St.Changes();
  for (const Change& c : changes)
    if (c.What == Reach::Subtree) FRoots.insert(c.Node);
  for (const Change& c : changes) {
    xmlNodePtr n = c.Node;
    // A subtree is its own check, so it stands where its parent does; the other kinds are
    // taken care of by a subtree checked around them.
    const bool subtree = c.What == Reach::Subtree;
    long depth = subtree ? Locate(n->parent) : Locate(n);
    if (depth < 0 || !FDone.insert(n).second) continue;
    bool ok;
    if (n->type != XML_ELEMENT_NODE) {
      ok = CheckLeaf(n);
    } else if (!ScopeOf(n->parent)) {
      return TVerdict::Unsure;
    } else if (subtree) {
      ok = WalkElement(n, depth + 1);
    } else {
      ok = Enter(n, depth);
      if (ok) Leave();
    }
    if (!ok) return TVerdict::Refused;
  }
  // The rest of the tree is as it was: its share of the size is within the store's bound.
  return St.SizeBound() + FBytes <= Limit() ? TVerdict::Fits : TVerdict::Unsure;
}

void TBinder::Apply() {
  xmlNsPtr xmlNamespace = nullptr;
  for (const TChange& change : FChanges) {
    xmlNsPtr ns = change.Ns;
    if (!ns) {
      if (!xmlNamespace) xmlNamespace = xmlSearchNs(FDoc, xmlDocGetRootElement(FDoc), X("xml"));
      if (!xmlNamespace) Raise(rtl_err::OutOfMemory);
      ns = xmlNamespace;
    }
    if (change.StripPrefix) {
      const std::string local(Split(View(change.Node->name)).Local);
      xmlNodeSetName(change.Node, X(local.c_str()));
      if (!change.Node->name) Raise(rtl_err::OutOfMemory);
    }
    change.Node->ns = ns;
  }
  // A parsed document records its encoding, which makes the serializer write non-ASCII
  // attribute text as it is instead of as character references.
  if (!FDoc->encoding || !xmlStrEqual(FDoc->encoding, X("UTF-8"))) {
    xmlChar* encoding = xmlStrdup(X("UTF-8"));
    if (!encoding) Raise(rtl_err::OutOfMemory);
    if (FDoc->encoding) xmlFree(const_cast<xmlChar*>(FDoc->encoding));
    FDoc->encoding = encoding;
  }
}

}  // namespace

namespace domimpl {

std::size_t ParsedTextBound(std::size_t Bytes) noexcept {
  return EscapeFactor * Bytes + DocumentBytes;
}

}  // namespace domimpl

bool BindNamespaces(IXMLDOMDocument& Document) {
  if (!Document) Raise(dom_err::EmptyHandle);
  domimpl::Document& settings = *Access::DocOf(Document);
  if (settings.PreserveWhiteSpace) {
    Store& tree = *settings.Current;
    using TVerdict = TBinder::TVerdict;
    std::optional<TBinder> binder(std::in_place, tree.Doc(), settings);
    TVerdict verdict = tree.IsChangedEverywhere() ? TVerdict::Unsure : binder->PlanChanges(tree);
    std::size_t unchecked = tree.SizeBound();  // the share of the tree not looked at
    if (verdict == TVerdict::Unsure) {
      binder.emplace(tree.Doc(), settings);
      verdict = binder->Plan() ? TVerdict::Fits : TVerdict::Refused;
      unchecked = 0;
    }
    if (verdict == TVerdict::Fits) {
      binder->Apply();
      tree.Settled(unchecked + binder->Bytes());
      Access::SetError(Access::ErrorOf(settings), 0, std::string(), 0, 0, 0, std::string());
      return true;
    }
  }
  // Without white space preserved the parser drops blank text; that, and everything the plan
  // refused, is the text round trip's to decide.
  return Document.loadXML(Document.xml());
}

}  // namespace kx
