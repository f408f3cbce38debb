// Internals shared by the DOM sources: the libxml2 tree behind a document, access to handle
// fields, and the tree primitives that never free a node a handle may still refer to.
//
// Memory rule: while a tree (Store) lives, none of its nodes or namespace declarations is
// freed. Nodes that are created, or removed from the tree, are remembered as detached; when
// the store dies, those still without a parent are freed with it, before the document itself.
//
// Change rule: every operation that changes the tree records in its store what the change can
// affect when the text round trip (serialize, parse) is judged again (see Store::Changed). The
// record starts empty after a parse and after BindNamespaces; a change that cannot be placed
// marks the tree changed everywhere.
#pragma once

#include <kxsoap/platform/dom/domXml.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kx::domimpl {

inline constexpr long DefaultMaxElementDepth = 10000;
inline constexpr long DefaultMaxElementAttributes = 10000;
inline constexpr const char* XmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// Serialization may grow character data sixfold at most (a quotation mark in an attribute
// becomes "&quot;"); used for bounds of the serialized size.
inline constexpr std::size_t EscapeFactor = 6;

// Whether an attribute's local name is "id" in any case: the names the parse lists elements for
// (Store::ParsedIdElements).
inline bool IsIdLikeName(std::string_view Local) noexcept {
  return Local.size() == 2 && (Local[0] | 0x20) == 'i' && (Local[1] | 0x20) == 'd';
}

// How far a recorded change reaches when the tree is judged again.
enum class Reach : uint8_t {
  // The node and everything below it: inserted or moved, or an element whose namespace
  // declarations changed (its descendants' bindings depend on them).
  Subtree,
  // The element itself: its attributes changed, nothing that its descendants depend on.
  Element,
  // A text-like node: its data changed, or the node before it did (neighbouring text merges).
  Leaf,
};

struct Change {
  xmlNodePtr Node;
  Reach What;
};

// One libxml2 tree and everything detached from it, with the record of the changes made to
// the tree since it last was exactly what parsing its own text gives.
class Store {
 public:
  // Takes ownership of Doc. A new store counts as changed everywhere until Settled.
  Store(xmlDocPtr Doc, bool HadDeclaration) noexcept;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  xmlDocPtr Doc() const noexcept { return FDoc; }
  // The loaded text began with an XML declaration (written again by xml).
  bool HadDeclaration() const noexcept { return FHadDeclaration; }
  // Node has just lost its parent (or was created without one).
  void Detached(xmlNodePtr Node);
  // A namespace declaration that belongs to no element / was just added to one.
  void NsDetached(xmlNsPtr Ns);
  void NsAttached(xmlNsPtr Ns) noexcept;
  bool IsFloating(xmlNsPtr Ns) const noexcept { return FFloating.count(Ns) != 0; }
  // Changes whenever children are inserted or removed (invalidates cached list positions).
  unsigned long Version = 0;

  // --- change record (read by BindNamespaces) ---
  // Node (wherever it is, in the tree or not) changed as far as What says. Never fails: a
  // record that cannot grow becomes "changed everywhere".
  void Changed(xmlNodePtr Node, Reach What) noexcept;
  // The node before Node changed; recorded for text and CDATA, which merge with a neighbour.
  void PreviousChanged(xmlNodePtr Node) noexcept;
  // Node is about to leave its place among its siblings (removed or moved).
  void LeavesPlace(xmlNodePtr Node) noexcept;
  // The document's own children changed (which top-level nodes there are).
  void TopLevelChanged() noexcept {
    FTopLevelChanged = true;
    FUnchangedSinceParse = false;
  }
  // Nothing about the tree can be assumed any more.
  void ChangedEverywhere() noexcept;
  bool IsChangedEverywhere() const noexcept { return FEverywhere; }
  bool IsTopLevelChanged() const noexcept { return FTopLevelChanged; }
  const std::vector<Change>& Changes() const noexcept { return FChanges; }
  // The tree is now exactly what parsing its text gives, and that text is at most SizeBound
  // bytes long: the record starts empty.
  void Settled(std::size_t SizeBound) noexcept;
  std::size_t SizeBound() const noexcept { return FSizeBound; }
  // About the size of the tree's text (the bound counts character data escaped as far as it
  // can be), for a writer to reserve its buffer; 0 when nothing is known.
  std::size_t TextSizeHint() const noexcept { return FSizeBound / EscapeFactor; }
  // A node left the tree (nothing to bind, but the tree is no longer as parsed).
  void Removed() noexcept { FUnchangedSinceParse = false; }

  // --- the parse's own index ---
  // The elements that had an attribute with the local name "id" in any case ("Id", "ID",
  // "xml:id", ...) when the text was parsed, in document order.
  void SetParsedIdElements(std::vector<xmlNodePtr> Elements) noexcept;
  // Those elements while the tree is exactly as parsed; nullptr after any change.
  const std::vector<xmlNodePtr>* ParsedIdElements() const noexcept {
    return FUnchangedSinceParse ? &FIdElements : nullptr;
  }
  // Whether the parsed text declared a namespace name that the writer must escape ("&", "<",
  // a quote, line ends or tabs); such names are refused by a bind in place, so only a parse
  // brings them in.
  void SetParsedEscapedNames(bool Value) noexcept { FEscapedNames = Value; }
  // True while the tree is what parsing its own text gives (nothing recorded since the last
  // parse or bind) and no namespace name needs escaping: then every element and attribute
  // refers to a declaration in scope, and the document element is written as it is.
  bool WritesAsParsed() const noexcept {
    return !FEverywhere && !FTopLevelChanged && FChanges.empty() && !FEscapedNames;
  }

 private:
  xmlDocPtr FDoc;
  bool FHadDeclaration;
  std::unordered_set<xmlNodePtr> FDetached;
  std::unordered_set<xmlNsPtr> FFloating;
  std::vector<Change> FChanges;
  bool FEverywhere = true;
  bool FTopLevelChanged = false;
  std::size_t FSizeBound = 0;
  std::vector<xmlNodePtr> FIdElements;
  bool FUnchangedSinceParse = false;
  bool FEscapedNames = true;
};

// An upper bound of the size of the text that serializing a tree parsed from Bytes bytes of
// text gives (escaping grows character data at most sixfold).
std::size_t ParsedTextBound(std::size_t Bytes) noexcept;

// The offset of the first start tag between Begin and End with more than Max attributes
// (namespace declarations included), counted as the parser's refusal counts them; npos when
// there is none.
std::size_t FirstAttributeFlood(const char* Begin, const char* End, long Max) noexcept;

// The parser settings every reading of text shares, the tree's and the event stream's: no
// network, no DTD loading or validation, entities kept as references, white space kept, huge
// texts allowed, UTF-8 whatever the declaration says; ExtraOptions are added to the options.
void UseParserRules(xmlParserCtxtPtr Ctxt, int ExtraOptions);

// The shared state of one document: its current tree, parse settings and last parse error.
struct Document {
  std::shared_ptr<Store> Current;
  bool PreserveWhiteSpace = true;
  bool Async = true;
  bool ValidateOnParse = true;
  bool ResolveExternals = false;
  long MaxElementDepth = DefaultMaxElementDepth;
  long MaxElementAttributes = DefaultMaxElementAttributes;
  long MaxXmlSizeKb = 0;
  IXMLDOMParseError Error;
};

// Reads and builds handles.
struct Access {
  // The node a handle refers to (the xmlDoc for the document itself); nullptr when empty.
  static xmlNodePtr Raw(const IXMLDOMNode& H) noexcept;
  // As Raw, raising EDOMError for an empty handle.
  static xmlNodePtr Need(const IXMLDOMNode& H);
  static const std::shared_ptr<Document>& DocOf(const IXMLDOMNode& H) noexcept { return H.FDoc; }
  static const std::shared_ptr<Store>& StoreOf(const IXMLDOMNode& H) noexcept;
  // A handle of Node in the tree of Context (the document form for the current xmlDoc, an
  // empty handle for the xmlDoc of a replaced tree or for nullptr).
  template <class T = IXMLDOMNode>
  static T Wrap(const IXMLDOMNode& Context, xmlNodePtr Node) {
    T Result;
    Fill(Result, Context.FDoc, StoreOf(Context), Node);
    return Result;
  }
  static void Fill(IXMLDOMNode& Out, const std::shared_ptr<Document>& Doc,
                   const std::shared_ptr<Store>& St, xmlNodePtr Node);
  static IXMLDOMDocument DocumentHandle(const std::shared_ptr<Document>& Doc);
  // Copies the fields of a node handle into a typed handle when Ok.
  static void Assign(IXMLDOMNode& Out, const IXMLDOMNode& In, bool Ok);

  static void SetList(IXMLDOMNodeList& L, std::shared_ptr<NodeListImpl> Impl) {
    L.FImpl = std::move(Impl);
  }
  static const std::shared_ptr<NodeListImpl>& ListOf(const IXMLDOMNodeList& L) { return L.FImpl; }
  static void SetMap(IXMLDOMNamedNodeMap& M, std::shared_ptr<NamedNodeMapImpl> Impl) {
    M.FImpl = std::move(Impl);
  }
  static const std::shared_ptr<NamedNodeMapImpl>& MapOf(const IXMLDOMNamedNodeMap& M) {
    return M.FImpl;
  }
  static IXMLDOMParseError& ErrorOf(Document& D) { return D.Error; }
  static void SetError(IXMLDOMParseError& E, int32_t Code, std::string Reason, long Line,
                       long LinePos, long FilePos, std::string SrcText);
};

// --- errors and checks -----------------------------------------------------------------------
void CheckUtf8(std::string_view Text);
void CheckQName(const std::string& Name);  // a QName (prefix optional)
void CheckName(const std::string& Name);   // an XML name

// --- node kinds and names --------------------------------------------------------------------
// libxml2 keeps namespace declarations as xmlNs, whose type field sits where xmlNode's does.
inline bool IsNs(xmlNodePtr P) noexcept { return P->type == XML_NAMESPACE_DECL; }
inline xmlNsPtr AsNs(xmlNodePtr P) noexcept { return reinterpret_cast<xmlNsPtr>(P); }
inline xmlNodePtr NsNode(xmlNsPtr Ns) noexcept { return reinterpret_cast<xmlNodePtr>(Ns); }
inline const char* C(const xmlChar* S) noexcept { return reinterpret_cast<const char*>(S); }
inline const xmlChar* X(const char* S) noexcept { return reinterpret_cast<const xmlChar*>(S); }
inline std::string Str(const xmlChar* S) { return S ? std::string(C(S)) : std::string(); }

DOMNodeType TypeOf(xmlNodePtr P) noexcept;
bool IsAttributeLike(xmlNodePtr P) noexcept;  // attribute or namespace declaration
// The first child as the DOM sees it (none for attributes and entity references).
xmlNodePtr FirstChild(xmlNodePtr P) noexcept;
xmlNodePtr LastChild(xmlNodePtr P) noexcept;
// Qualified name of an element or attribute (bound prefix + local name, or the name as created).
std::string QualifiedName(xmlNodePtr P);
// Does the qualified name of a node (prefix, local name) equal Name?
bool QNameEquals(const xmlChar* Prefix, const xmlChar* Local, std::string_view Name) noexcept;
// Text content as the DOM's text gives it, appended to Out (iterative).
void AppendText(std::string& Out, xmlNodePtr P);

// --- tree primitives -------------------------------------------------------------------------
// Links Node (without parent) as child of Parent before Ref (nullptr: at the end). Never
// merges text nodes.
void LinkBefore(xmlNodePtr Parent, xmlNodePtr Node, xmlNodePtr Ref) noexcept;
// Unlinks a child or attribute node and records it as detached.
void Detach(Store& St, xmlNodePtr Node);
// A new namespace declaration (not linked anywhere); Prefix may be null.
xmlNsPtr NewNs(const char* Href, const char* Prefix);
void SetNsHref(xmlNsPtr Ns, const std::string& Href);
std::string AttrValue(xmlAttrPtr A);
void SetAttrValue(xmlAttrPtr A, const std::string& Value);
// Sets the value of a text-like node, attribute or declaration; EDOMError for other kinds.
// Owner is the element of a declaration when the caller knows it (else nullptr).
void SetNodeValue(Store& St, xmlNodePtr P, const std::string& Value, xmlNodePtr Owner = nullptr);

// --- attributes ------------------------------------------------------------------------------
// Attributes of an element in DOM order (declarations first), as handles' node pointers.
long AttributeCount(xmlNodePtr El) noexcept;
xmlNodePtr AttributeAt(xmlNodePtr El, long Index) noexcept;
xmlNodePtr FindAttribute(xmlNodePtr El, std::string_view Name) noexcept;
// Adds a detached attribute or declaration to El, replacing one of the same name; returns the
// replaced one (detached now) or nullptr.
xmlNodePtr AttachAttribute(Store& St, xmlNodePtr El, xmlNodePtr Attr);
void RemoveAttributeNode(Store& St, xmlNodePtr El, xmlNodePtr Attr);

// --- lists -----------------------------------------------------------------------------------
IXMLDOMNodeList ChildList(const IXMLDOMNode& Parent);
IXMLDOMNodeList StaticList(const IXMLDOMNode& Context, std::vector<xmlNodePtr> Nodes);
IXMLDOMNamedNodeMap AttributeMap(const IXMLDOMNode& Element);
std::vector<xmlNodePtr> ElementsByTagName(xmlNodePtr Root, std::string_view Name);

// --- tree changes, copies, parsing, serialization --------------------------------------------
void InsertChild(Store& St, xmlNodePtr Parent, xmlNodePtr Child, xmlNodePtr Ref);
void RemoveChild(Store& St, xmlNodePtr Parent, xmlNodePtr Child);
// An iterative copy of Node (subtree when Deep) in the same document, detached.
xmlNodePtr CopyNode(Store& St, xmlNodePtr Node, bool Deep);
// Parses Text with the document's settings. On success returns the new tree and clears the
// document's error; on failure returns nullptr and fills the error.
std::shared_ptr<Store> Parse(Document& Doc, const std::string& Text);
// The xml property; with DeclareOnTop, an element written on its own declares the prefixed
// namespaces it takes from outside on itself where it can (xmlSelfContained).
std::string Serialize(const Store& St, xmlNodePtr Node, bool DeclareOnTop = false);

}  // namespace kx::domimpl
