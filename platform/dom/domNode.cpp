// DOM node handles: identity, names, values, text, navigation and the typed node views.
#include <kxsoap/platform/dom/domNode.h>

#include <kxsoap/platform/dom/detail/domImpl.h>

namespace kx {

using namespace domimpl;

IXMLDOMNode::operator bool() const noexcept { return FDoc != nullptr; }

bool operator==(const IXMLDOMNode& A, const IXMLDOMNode& B) noexcept {
  return Access::Raw(A) == Access::Raw(B);
}

std::size_t IXMLDOMNode::identity() const noexcept {
  return std::hash<const void*>()(Access::Raw(*this));
}

DOMNodeType IXMLDOMNode::nodeType() const { return TypeOf(Access::Need(*this)); }

std::string IXMLDOMNode::nodeName() const {
  xmlNodePtr p = Access::Need(*this);
  switch (p->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL:
      return QualifiedName(p);
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return "#document";
    case XML_DOCUMENT_FRAG_NODE:
      return "#document-fragment";
    default:
      return Str(p->name);  // processing-instruction target, entity name
  }
}

std::string IXMLDOMNode::nodeValue() const {
  xmlNodePtr p = Access::Need(*this);
  switch (p->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL: {
      std::string v;
      AppendText(v, p);
      return v;
    }
    default:
      return std::string();
  }
}

void IXMLDOMNode::nodeValue(const std::string& Value) {
  SetNodeValue(*Access::StoreOf(*this), Access::Need(*this), Value);
}

std::string IXMLDOMNode::baseName() const {
  xmlNodePtr p = Access::Need(*this);
  if (IsNs(p)) {
    xmlNsPtr ns = AsNs(p);
    return ns->prefix ? Str(ns->prefix) : std::string("xmlns");
  }
  if (p->type != XML_ELEMENT_NODE && p->type != XML_ATTRIBUTE_NODE) return std::string();
  std::string name = Str(p->name);
  if (p->ns) return name;
  // Created by qualified name: the binding is not known yet, the name is split as written.
  std::size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string IXMLDOMNode::prefix() const {
  xmlNodePtr p = Access::Need(*this);
  if (IsNs(p)) return AsNs(p)->prefix ? std::string("xmlns") : std::string();
  if (p->type != XML_ELEMENT_NODE && p->type != XML_ATTRIBUTE_NODE) return std::string();
  if (p->ns) return Str(p->ns->prefix);
  std::string name = Str(p->name);
  std::size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

std::string IXMLDOMNode::namespaceURI() const {
  xmlNodePtr p = Access::Need(*this);
  if (IsNs(p)) return XmlnsNamespace;
  if ((p->type == XML_ELEMENT_NODE || p->type == XML_ATTRIBUTE_NODE) && p->ns)
    return Str(p->ns->href);
  return std::string();
}

std::string IXMLDOMNode::text() const {
  std::string v;
  AppendText(v, Access::Need(*this));
  return v;
}

void IXMLDOMNode::text(const std::string& Value) {
  xmlNodePtr p = Access::Need(*this);
  Store& st = *Access::StoreOf(*this);
  if (p->type != XML_ELEMENT_NODE && p->type != XML_DOCUMENT_FRAG_NODE) {
    SetNodeValue(st, p, Value);
    return;
  }
  CheckUtf8(Value);
  xmlNodePtr t = nullptr;
  if (!Value.empty()) {
    t = xmlNewDocTextLen(st.Doc(), X(Value.data()), static_cast<int>(Value.size()));
    if (!t) Raise(rtl_err::OutOfMemory);
  }
  // All children go, so no remaining node gets a new neighbour: only the new text is recorded.
  while (xmlNodePtr c = p->children) Detach(st, c);
  if (t) {
    LinkBefore(p, t, nullptr);
    st.Changed(t, Reach::Leaf);
  }
}

std::string IXMLDOMNode::xml() const {
  xmlNodePtr p = Access::Need(*this);
  return Serialize(*Access::StoreOf(*this), p);
}

std::string IXMLDOMNode::xmlSelfContained() const {
  xmlNodePtr p = Access::Need(*this);
  return Serialize(*Access::StoreOf(*this), p, true);
}

IXMLDOMNode IXMLDOMNode::parentNode() const {
  xmlNodePtr p = Access::Need(*this);
  if (IsAttributeLike(p)) return IXMLDOMNode();
  return Access::Wrap(*this, p->parent);
}

IXMLDOMNode IXMLDOMNode::firstChild() const {
  return Access::Wrap(*this, FirstChild(Access::Need(*this)));
}
IXMLDOMNode IXMLDOMNode::lastChild() const {
  return Access::Wrap(*this, LastChild(Access::Need(*this)));
}

IXMLDOMNode IXMLDOMNode::previousSibling() const {
  xmlNodePtr p = Access::Need(*this);
  if (IsAttributeLike(p)) return IXMLDOMNode();
  return Access::Wrap(*this, p->prev);
}

IXMLDOMNode IXMLDOMNode::nextSibling() const {
  xmlNodePtr p = Access::Need(*this);
  if (IsAttributeLike(p)) return IXMLDOMNode();
  return Access::Wrap(*this, p->next);
}

bool IXMLDOMNode::hasChildNodes() const { return FirstChild(Access::Need(*this)) != nullptr; }

IXMLDOMNodeList IXMLDOMNode::childNodes() const {
  Access::Need(*this);
  return ChildList(*this);
}

IXMLDOMNamedNodeMap IXMLDOMNode::attributes() const {
  xmlNodePtr p = Access::Need(*this);
  if (p->type != XML_ELEMENT_NODE) return IXMLDOMNamedNodeMap();
  return AttributeMap(*this);
}

IXMLDOMDocument IXMLDOMNode::ownerDocument() const {
  xmlNodePtr p = Access::Need(*this);
  if (p->type == XML_DOCUMENT_NODE) return IXMLDOMDocument();
  return Access::DocumentHandle(FDoc);
}

IXMLDOMNode IXMLDOMNode::appendChild(const IXMLDOMNode& NewChild) {
  return insertBefore(NewChild, IXMLDOMNode());
}

IXMLDOMNode IXMLDOMNode::insertBefore(const IXMLDOMNode& NewChild, const IXMLDOMNode& RefChild) {
  xmlNodePtr parent = Access::Need(*this);
  xmlNodePtr child = Access::Need(NewChild);
  xmlNodePtr ref = Access::Raw(RefChild);
  if (Access::StoreOf(NewChild) != Access::StoreOf(*this) ||
      (ref && Access::StoreOf(RefChild) != Access::StoreOf(*this)))
    Raise(dom_err::WrongDocument);
  InsertChild(*Access::StoreOf(*this), parent, child, ref);
  return NewChild;
}

IXMLDOMNode IXMLDOMNode::removeChild(const IXMLDOMNode& OldChild) {
  xmlNodePtr parent = Access::Need(*this);
  xmlNodePtr child = Access::Need(OldChild);
  if (IsAttributeLike(child) || child->parent != parent) Raise(dom_err::NotAChild);
  RemoveChild(*Access::StoreOf(*this), parent, child);
  return OldChild;
}

IXMLDOMNode IXMLDOMNode::replaceChild(const IXMLDOMNode& NewChild, const IXMLDOMNode& OldChild) {
  xmlNodePtr parent = Access::Need(*this);
  xmlNodePtr child = Access::Need(NewChild);
  xmlNodePtr old = Access::Need(OldChild);
  if (IsAttributeLike(old) || old->parent != parent) Raise(dom_err::NotAChild);
  if (Access::StoreOf(NewChild) != Access::StoreOf(*this)) Raise(dom_err::WrongDocument);
  if (child == old) return OldChild;
  Store& st = *Access::StoreOf(*this);
  // The old child makes room first, so that a new document element may take its place.
  xmlNodePtr ref = old->next;
  RemoveChild(st, parent, old);
  try {
    InsertChild(st, parent, child, ref);
  } catch (...) {
    LinkBefore(parent, old, ref);
    throw;
  }
  return OldChild;
}

IXMLDOMNode IXMLDOMNode::cloneNode(bool Deep) const {
  xmlNodePtr p = Access::Need(*this);
  if (p->type == XML_DOCUMENT_NODE) Raise(dom_err::NodeTypeNotSupported);
  Store& st = *Access::StoreOf(*this);
  return Access::Wrap(*this, CopyNode(st, p, Deep));
}

// --- typed views -----------------------------------------------------------------------------

namespace {
bool HasType(const IXMLDOMNode& N, std::initializer_list<xmlElementType> Types) {
  xmlNodePtr p = Access::Raw(N);
  if (!p) return false;
  for (xmlElementType t : Types)
    if (p->type == t) return true;
  return false;
}
}  // namespace

IXMLDOMElement::IXMLDOMElement(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node, HasType(Node, {XML_ELEMENT_NODE}));
}
IXMLDOMAttribute::IXMLDOMAttribute(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node, HasType(Node, {XML_ATTRIBUTE_NODE, XML_NAMESPACE_DECL}));
}
IXMLDOMCharacterData::IXMLDOMCharacterData(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node,
                 HasType(Node, {XML_TEXT_NODE, XML_CDATA_SECTION_NODE, XML_COMMENT_NODE}));
}
IXMLDOMText::IXMLDOMText(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node, HasType(Node, {XML_TEXT_NODE, XML_CDATA_SECTION_NODE}));
}
IXMLDOMCDATASection::IXMLDOMCDATASection(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node, HasType(Node, {XML_CDATA_SECTION_NODE}));
}
IXMLDOMComment::IXMLDOMComment(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node, HasType(Node, {XML_COMMENT_NODE}));
}
IXMLDOMProcessingInstruction::IXMLDOMProcessingInstruction(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node, HasType(Node, {XML_PI_NODE}));
}
IXMLDOMDocumentFragment::IXMLDOMDocumentFragment(const IXMLDOMNode& Node) {
  Access::Assign(*this, Node, HasType(Node, {XML_DOCUMENT_FRAG_NODE}));
}

std::string IXMLDOMAttribute::name() const { return nodeName(); }
std::string IXMLDOMAttribute::value() const { return nodeValue(); }
void IXMLDOMAttribute::value(const std::string& Value) { nodeValue(Value); }

std::string IXMLDOMCharacterData::data() const { return nodeValue(); }
void IXMLDOMCharacterData::data(const std::string& Value) { nodeValue(Value); }
std::size_t IXMLDOMCharacterData::length() const {
  xmlNodePtr p = Access::Need(*this);
  return p->content ? xmlStrlen(p->content) : 0;
}

std::string IXMLDOMProcessingInstruction::target() const { return nodeName(); }
std::string IXMLDOMProcessingInstruction::data() const { return nodeValue(); }
void IXMLDOMProcessingInstruction::data(const std::string& Value) { nodeValue(Value); }

}  // namespace kx
