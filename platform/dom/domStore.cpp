// The tree store behind DOM documents, handle access, and the low-level tree primitives.
#include <kxsoap/platform/dom/detail/domImpl.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <libxml/entities.h>
#include <libxml/valid.h>
#include <libxml/xmlstring.h>

#include <cstring>

namespace kx::domimpl {

// --- Store -----------------------------------------------------------------------------------

Store::Store(xmlDocPtr Doc, bool HadDeclaration) noexcept
    : FDoc(Doc), FHadDeclaration(HadDeclaration) {}

Store::~Store() {
  // Roots first, freed afterwards: freeing one subtree may free other remembered nodes.
  std::vector<xmlNodePtr> roots;
  for (xmlNodePtr n : FDetached)
    if (n->parent == nullptr) roots.push_back(n);
  for (xmlNodePtr n : roots) {
    if (n->type == XML_ATTRIBUTE_NODE)
      xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
    else
      xmlFreeNode(n);
  }
  for (xmlNsPtr ns : FFloating) {
    ns->next = nullptr;
    xmlFreeNs(ns);
  }
  xmlFreeDoc(FDoc);
}

void Store::Detached(xmlNodePtr Node) { FDetached.insert(Node); }

void Store::NsDetached(xmlNsPtr Ns) {
  Ns->next = nullptr;
  FFloating.insert(Ns);
}

void Store::NsAttached(xmlNsPtr Ns) noexcept { FFloating.erase(Ns); }

namespace {
// Past this many records, checking them one by one is no longer worth it.
constexpr std::size_t MaxRecordedChanges = 1u << 15;
}  // namespace

void Store::Changed(xmlNodePtr Node, Reach What) noexcept {
  FUnchangedSinceParse = false;
  if (FEverywhere || !Node) return;
  if (FChanges.size() >= MaxRecordedChanges) {
    ChangedEverywhere();
    return;
  }
  try {
    FChanges.push_back({Node, What});
  } catch (...) {
    ChangedEverywhere();
  }
}

void Store::PreviousChanged(xmlNodePtr Node) noexcept {
  if (Node && (Node->type == XML_TEXT_NODE || Node->type == XML_CDATA_SECTION_NODE))
    Changed(Node, Reach::Leaf);
}

void Store::LeavesPlace(xmlNodePtr Node) noexcept {
  FUnchangedSinceParse = false;
  if (!Node->parent) return;
  if (Node->parent->type == XML_DOCUMENT_NODE) TopLevelChanged();
  PreviousChanged(Node->next);
}

void Store::ChangedEverywhere() noexcept {
  FUnchangedSinceParse = false;
  FEverywhere = true;
  std::vector<Change>().swap(FChanges);
}

void Store::SetParsedIdElements(std::vector<xmlNodePtr> Elements) noexcept {
  FIdElements = std::move(Elements);
  FUnchangedSinceParse = true;
}

void Store::Settled(std::size_t SizeBound) noexcept {
  FEverywhere = false;
  FTopLevelChanged = false;
  FChanges.clear();
  FSizeBound = SizeBound;
}

// --- Access ----------------------------------------------------------------------------------

const std::shared_ptr<Store>& Access::StoreOf(const IXMLDOMNode& H) noexcept {
  if (H.FStore || !H.FDoc) return H.FStore;
  return H.FDoc->Current;
}

xmlNodePtr Access::Raw(const IXMLDOMNode& H) noexcept {
  if (!H.FDoc) return nullptr;
  if (H.FNode) return H.FNode;
  return reinterpret_cast<xmlNodePtr>(H.FDoc->Current->Doc());
}

xmlNodePtr Access::Need(const IXMLDOMNode& H) {
  xmlNodePtr p = Raw(H);
  if (!p) Raise(dom_err::EmptyHandle);
  return p;
}

void Access::Fill(IXMLDOMNode& Out, const std::shared_ptr<Document>& Doc,
                  const std::shared_ptr<Store>& St, xmlNodePtr Node) {
  Out.FDoc.reset();
  Out.FStore.reset();
  Out.FNode = nullptr;
  if (!Node || !Doc) return;
  if (Node == reinterpret_cast<xmlNodePtr>(St->Doc())) {
    // The document itself follows the document across reloads; an old tree's root is gone.
    if (St != Doc->Current) return;
    Out.FDoc = Doc;
    return;
  }
  Out.FDoc = Doc;
  Out.FStore = St;
  Out.FNode = Node;
}

IXMLDOMDocument Access::DocumentHandle(const std::shared_ptr<Document>& Doc) {
  IXMLDOMDocument d;
  d.FDoc = Doc;
  return d;
}

void Access::Assign(IXMLDOMNode& Out, const IXMLDOMNode& In, bool Ok) {
  if (!Ok) return;
  Out.FDoc = In.FDoc;
  Out.FStore = In.FStore;
  Out.FNode = In.FNode;
}

void Access::SetError(IXMLDOMParseError& E, int32_t Code, std::string Reason, long Line,
                      long LinePos, long FilePos, std::string SrcText) {
  E.FErrorCode = Code;
  E.FReason = std::move(Reason);
  E.FLine = Line;
  E.FLinePos = LinePos;
  E.FFilePos = FilePos;
  E.FSrcText = std::move(SrcText);
  E.FUrl.clear();
}

// --- errors and checks -----------------------------------------------------------------------

// Well-formed UTF-8 without NUL bytes (libxml2's strings end at the first one); any length.
void CheckUtf8(std::string_view Text) {
  if (Text.find('\0') != std::string_view::npos || !utf8::IsValid(Text))
    Raise(dom_err::InvalidUtf8);
}

void CheckQName(const std::string& Name) {
  CheckUtf8(Name);
  if (Name.empty() || xmlValidateQName(X(Name.c_str()), 0) != 0) Raise(dom_err::InvalidName, Name);
}

void CheckName(const std::string& Name) {
  CheckUtf8(Name);
  if (Name.empty() || xmlValidateName(X(Name.c_str()), 0) != 0) Raise(dom_err::InvalidName, Name);
}

// --- node kinds and names --------------------------------------------------------------------

DOMNodeType TypeOf(xmlNodePtr P) noexcept {
  switch (P->type) {
    case XML_ELEMENT_NODE:
      return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL:
      return NODE_ATTRIBUTE;
    case XML_TEXT_NODE:
      return NODE_TEXT;
    case XML_CDATA_SECTION_NODE:
      return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE:
      return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL:
      return NODE_ENTITY;
    case XML_PI_NODE:
      return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
      return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return NODE_DOCUMENT;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE:
      return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE:
      return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE:
      return NODE_NOTATION;
    default:
      return NODE_INVALID;
  }
}

bool IsAttributeLike(xmlNodePtr P) noexcept {
  return P->type == XML_ATTRIBUTE_NODE || P->type == XML_NAMESPACE_DECL;
}

xmlNodePtr FirstChild(xmlNodePtr P) noexcept {
  switch (P->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return P->children;
    default:
      return nullptr;  // attributes' text, entity declarations behind references
  }
}

xmlNodePtr LastChild(xmlNodePtr P) noexcept { return FirstChild(P) ? P->last : nullptr; }

std::string QualifiedName(xmlNodePtr P) {
  if (IsNs(P)) {
    xmlNsPtr ns = AsNs(P);
    return ns->prefix ? "xmlns:" + Str(ns->prefix) : std::string("xmlns");
  }
  if (P->ns && P->ns->prefix) return Str(P->ns->prefix) + ":" + Str(P->name);
  return Str(P->name);
}

bool QNameEquals(const xmlChar* Prefix, const xmlChar* Local, std::string_view Name) noexcept {
  std::string_view local = Local ? C(Local) : "";
  if (!Prefix) return Name == local;
  std::string_view prefix = C(Prefix);
  return Name.size() == prefix.size() + 1 + local.size() &&
         Name.substr(0, prefix.size()) == prefix && Name[prefix.size()] == ':' &&
         Name.substr(prefix.size() + 1) == local;
}

void AppendText(std::string& Out, xmlNodePtr P) {
  switch (P->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
      if (P->content) Out += C(P->content);
      return;
    case XML_NAMESPACE_DECL:
      Out += Str(AsNs(P)->href);
      return;
    case XML_ATTRIBUTE_NODE:
      Out += AttrValue(reinterpret_cast<xmlAttrPtr>(P));
      return;
    default:
      break;
  }
  // Elements, documents, fragments: character data of all descendants in document order.
  xmlNodePtr n = FirstChild(P);
  while (n) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
        n->type == XML_ENTITY_REF_NODE) {
      if (n->content) Out += C(n->content);
    }
    if (xmlNodePtr c = FirstChild(n)) {
      n = c;
      continue;
    }
    while (n != P && !n->next) n = n->parent;
    if (n == P) break;
    n = n->next;
  }
}

// --- tree primitives -------------------------------------------------------------------------

void LinkBefore(xmlNodePtr Parent, xmlNodePtr Node, xmlNodePtr Ref) noexcept {
  Node->parent = Parent;
  if (Ref) {
    Node->next = Ref;
    Node->prev = Ref->prev;
    if (Ref->prev)
      Ref->prev->next = Node;
    else
      Parent->children = Node;
    Ref->prev = Node;
  } else {
    Node->next = nullptr;
    Node->prev = Parent->last;
    if (Parent->last)
      Parent->last->next = Node;
    else
      Parent->children = Node;
    Parent->last = Node;
  }
}

void Detach(Store& St, xmlNodePtr Node) {
  ++St.Version;
  St.Removed();
  if (Node->parent == nullptr && Node->prev == nullptr && Node->next == nullptr) {
    St.Detached(Node);
    return;
  }
  xmlUnlinkNode(Node);
  St.Detached(Node);
}

xmlNsPtr NewNs(const char* Href, const char* Prefix) {
  auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
  if (!ns) Raise(rtl_err::OutOfMemory);
  std::memset(ns, 0, sizeof(xmlNs));
  ns->type = XML_LOCAL_NAMESPACE;
  ns->href = xmlStrdup(X(Href ? Href : ""));
  ns->prefix = Prefix ? xmlStrdup(X(Prefix)) : nullptr;
  return ns;
}

void SetNsHref(xmlNsPtr Ns, const std::string& Href) {
  xmlChar* h = xmlStrndup(X(Href.data()), static_cast<int>(Href.size()));
  if (Ns->href) xmlFree(const_cast<xmlChar*>(Ns->href));
  Ns->href = h;
}

std::string AttrValue(xmlAttrPtr A) {
  std::string v;
  for (xmlNodePtr c = A->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_ENTITY_REF_NODE) {
      if (c->content) v += C(c->content);
    }
  }
  return v;
}

void SetAttrValue(xmlAttrPtr A, const std::string& Value) {
  CheckUtf8(Value);
  xmlDocPtr doc = A->doc;
  bool isId = A->atype == XML_ATTRIBUTE_ID && doc;
  if (isId) xmlRemoveID(doc, A);
  // An attribute's own text children are never handed out, so they can be freed here.
  xmlFreeNodeList(A->children);
  A->children = A->last = nullptr;
  xmlNodePtr t = xmlNewDocTextLen(doc, X(Value.data()), static_cast<int>(Value.size()));
  if (!t) Raise(rtl_err::OutOfMemory);
  t->parent = reinterpret_cast<xmlNodePtr>(A);
  A->children = A->last = t;
  if (isId) xmlAddID(nullptr, doc, X(Value.c_str()), A);
}

void SetNodeValue(Store& St, xmlNodePtr P, const std::string& Value, xmlNodePtr Owner) {
  switch (P->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      CheckUtf8(Value);
      St.Changed(P, Reach::Leaf);
      xmlNodeSetContentLen(P, X(Value.data()), static_cast<int>(Value.size()));
      return;
    case XML_ATTRIBUTE_NODE:
      St.Changed(P->parent, Reach::Element);
      SetAttrValue(reinterpret_cast<xmlAttrPtr>(P), Value);
      return;
    case XML_NAMESPACE_DECL:
      CheckUtf8(Value);
      // A declaration does not know its element: without the caller's, every element could
      // be in its scope.
      if (Owner)
        St.Changed(Owner, Reach::Subtree);
      else if (!St.IsFloating(AsNs(P)))
        St.ChangedEverywhere();
      SetNsHref(AsNs(P), Value);
      return;
    default:
      Raise(dom_err::NoValue);
  }
}

}  // namespace kx::domimpl
