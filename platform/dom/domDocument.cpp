// DOM documents: creation, settings, loading, the document element and node factories.
#include <kxsoap/platform/dom/domDocument.h>

#include <kxsoap/platform/dom/detail/domImpl.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <libxml/entities.h>
#include <libxml/parser.h>

#include <mutex>

namespace kx {

using namespace domimpl;

namespace {

std::shared_ptr<Store> EmptyTree() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  if (!doc) Raise(rtl_err::OutOfMemory);
  auto tree = std::make_shared<Store>(doc, false);
  // The tree holds UTF-8, as a parsed one does: the writer then keeps non-ASCII characters of
  // attribute values as they are instead of writing character references.
  doc->encoding = xmlStrdup(X("UTF-8"));
  if (!doc->encoding) Raise(rtl_err::OutOfMemory);
  return tree;
}

Document& Doc(const IXMLDOMNode& H) {
  if (!H) Raise(dom_err::EmptyHandle);
  return *Access::DocOf(H);
}

Store& Tree(const IXMLDOMNode& H) { return *Doc(H).Current; }

// A new node, owned by the tree until it is linked somewhere.
template <class T>
T Created(const IXMLDOMNode& D, xmlNodePtr Node) {
  if (!Node) Raise(rtl_err::OutOfMemory);
  Tree(D).Detached(Node);
  return Access::Wrap<T>(D, Node);
}

bool ParseBool(const std::string& Value) {
  if (SameText(Value, "true") || Value == "1") return true;
  if (SameText(Value, "false") || Value == "0") return false;
  Raise(dom_err::BadPropertyValue, Value);
}

long ParseCount(const std::string& Value) {
  int64_t v = 0;
  if (!TryStrToInt64(Value, v) || v < 0 || v > 0x7FFFFFFF) Raise(dom_err::BadPropertyValue, Value);
  return static_cast<long>(v);
}

}  // namespace

IXMLDOMDocument::IXMLDOMDocument(const IXMLDOMNode& Node) {
  xmlNodePtr p = Access::Raw(Node);
  if (p && p->type == XML_DOCUMENT_NODE) *this = Access::DocumentHandle(Access::DocOf(Node));
}

IXMLDOMDocument IXMLDOMDocument::Create() {
  auto doc = std::make_shared<Document>();
  doc->Current = EmptyTree();
  return Access::DocumentHandle(doc);
}

bool IXMLDOMDocument::loadXML(const std::string& Text) {
  Document& d = Doc(*this);
  std::shared_ptr<Store> parsed = Parse(d, Text);
  if (!parsed) {
    d.Current = EmptyTree();
    return false;
  }
  // A parsed tree is what parsing its own text gives: nothing needs binding yet.
  parsed->Settled(ParsedTextBound(Text.size()));
  d.Current = std::move(parsed);
  return true;
}

IXMLDOMParseError IXMLDOMDocument::parseError() const { return Access::ErrorOf(Doc(*this)); }

bool IXMLDOMDocument::parsed() const {
  Doc(*this);
  return true;
}

IXMLDOMElement IXMLDOMDocument::documentElement() const {
  return Access::Wrap<IXMLDOMElement>(*this, xmlDocGetRootElement(Tree(*this).Doc()));
}

void IXMLDOMDocument::documentElement(const IXMLDOMElement& Element) {
  IXMLDOMElement old = documentElement();
  if (!Element) {
    if (old) removeChild(old);
    return;
  }
  if (old)
    replaceChild(Element, old);
  else
    appendChild(Element);
}

IXMLDOMElement IXMLDOMDocument::createElement(const std::string& TagName) {
  CheckQName(TagName);
  return Created<IXMLDOMElement>(
      *this, xmlNewDocNode(Tree(*this).Doc(), nullptr, X(TagName.c_str()), nullptr));
}

IXMLDOMText IXMLDOMDocument::createTextNode(const std::string& Data) {
  CheckUtf8(Data);
  return Created<IXMLDOMText>(
      *this, xmlNewDocTextLen(Tree(*this).Doc(), X(Data.data()), static_cast<int>(Data.size())));
}

IXMLDOMComment IXMLDOMDocument::createComment(const std::string& Data) {
  CheckUtf8(Data);
  return Created<IXMLDOMComment>(*this, xmlNewDocComment(Tree(*this).Doc(), X(Data.c_str())));
}

IXMLDOMCDATASection IXMLDOMDocument::createCDATASection(const std::string& Data) {
  CheckUtf8(Data);
  return Created<IXMLDOMCDATASection>(
      *this, xmlNewCDataBlock(Tree(*this).Doc(), X(Data.data()), static_cast<int>(Data.size())));
}

IXMLDOMProcessingInstruction IXMLDOMDocument::createProcessingInstruction(const std::string& Target,
                                                                          const std::string& Data) {
  CheckName(Target);
  CheckUtf8(Data);
  return Created<IXMLDOMProcessingInstruction>(
      *this,
      xmlNewDocPI(Tree(*this).Doc(), X(Target.c_str()), Data.empty() ? nullptr : X(Data.c_str())));
}

IXMLDOMDocumentFragment IXMLDOMDocument::createDocumentFragment() {
  return Created<IXMLDOMDocumentFragment>(*this, xmlNewDocFragment(Tree(*this).Doc()));
}

IXMLDOMAttribute IXMLDOMDocument::createAttribute(const std::string& Name) {
  CheckQName(Name);
  Store& st = Tree(*this);
  if (Name == "xmlns" || Name.rfind("xmlns:", 0) == 0) {
    if (Name == "xmlns:xmlns") Raise(dom_err::InvalidName, Name);
    xmlNsPtr ns = NewNs("", Name == "xmlns" ? nullptr : Name.c_str() + 6);
    st.NsDetached(ns);
    return Access::Wrap<IXMLDOMAttribute>(*this, NsNode(ns));
  }
  xmlAttrPtr a = xmlNewDocProp(st.Doc(), X(Name.c_str()), nullptr);
  return Created<IXMLDOMAttribute>(*this, reinterpret_cast<xmlNodePtr>(a));
}

IXMLDOMNode IXMLDOMDocument::createEntityReference(const std::string& Name) {
  CheckName(Name);
  return Created<IXMLDOMNode>(*this, xmlNewReference(Tree(*this).Doc(), X(Name.c_str())));
}

IXMLDOMNode IXMLDOMDocument::createNode(DOMNodeType Type, const std::string& Name,
                                        const std::string& NamespaceURI) {
  switch (Type) {
    case NODE_ELEMENT: {
      if (NamespaceURI.empty()) return createElement(Name);
      CheckQName(Name);
      CheckUtf8(NamespaceURI);
      std::size_t colon = Name.find(':');
      std::string prefix = colon == std::string::npos ? std::string() : Name.substr(0, colon);
      std::string local = colon == std::string::npos ? Name : Name.substr(colon + 1);
      if (prefix == "xmlns") Raise(dom_err::InvalidName, Name);
      IXMLDOMElement el = Created<IXMLDOMElement>(
          *this, xmlNewDocNode(Tree(*this).Doc(), nullptr, X(local.c_str()), nullptr));
      xmlNodePtr p = Access::Raw(el);
      xmlNsPtr ns = NewNs(NamespaceURI.c_str(), prefix.empty() ? nullptr : prefix.c_str());
      p->nsDef = ns;
      p->ns = ns;
      return el;
    }
    case NODE_ATTRIBUTE: {
      if (NamespaceURI.empty() || NamespaceURI == XmlnsNamespace) return createAttribute(Name);
      CheckQName(Name);
      CheckUtf8(NamespaceURI);
      std::size_t colon = Name.find(':');
      // An attribute without prefix is in no namespace whatever URI is given.
      if (colon == std::string::npos) return createAttribute(Name);
      std::string prefix = Name.substr(0, colon);
      if (prefix == "xmlns") return createAttribute(Name);
      Store& st = Tree(*this);
      IXMLDOMAttribute a =
          Created<IXMLDOMAttribute>(*this, reinterpret_cast<xmlNodePtr>(xmlNewDocProp(
                                               st.Doc(), X(Name.c_str() + colon + 1), nullptr)));
      xmlNsPtr ns = NewNs(NamespaceURI.c_str(), prefix.c_str());
      st.NsDetached(ns);
      Access::Raw(a)->ns = ns;
      return a;
    }
    case NODE_TEXT:
      return createTextNode(std::string());
    case NODE_CDATA_SECTION:
      return createCDATASection(std::string());
    case NODE_COMMENT:
      return createComment(std::string());
    case NODE_PROCESSING_INSTRUCTION:
      return createProcessingInstruction(Name, std::string());
    case NODE_DOCUMENT_FRAGMENT:
      return createDocumentFragment();
    case NODE_ENTITY_REFERENCE:
      return createEntityReference(Name);
    default:
      Raise(dom_err::BadNodeType);
  }
}

IXMLDOMNodeList IXMLDOMDocument::getElementsByTagName(const std::string& Name) const {
  return StaticList(*this, ElementsByTagName(Access::Need(*this), Name));
}

bool IXMLDOMDocument::preserveWhiteSpace() const { return Doc(*this).PreserveWhiteSpace; }
void IXMLDOMDocument::preserveWhiteSpace(bool Value) {
  Document& d = Doc(*this);
  // Parse settings decide what the text round trip gives for the whole tree.
  if (d.PreserveWhiteSpace != Value) d.Current->ChangedEverywhere();
  d.PreserveWhiteSpace = Value;
}
bool IXMLDOMDocument::async() const { return Doc(*this).Async; }
void IXMLDOMDocument::async(bool Value) { Doc(*this).Async = Value; }
bool IXMLDOMDocument::validateOnParse() const { return Doc(*this).ValidateOnParse; }
void IXMLDOMDocument::validateOnParse(bool Value) { Doc(*this).ValidateOnParse = Value; }
bool IXMLDOMDocument::resolveExternals() const { return Doc(*this).ResolveExternals; }
void IXMLDOMDocument::resolveExternals(bool Value) { Doc(*this).ResolveExternals = Value; }

void IXMLDOMDocument::setProperty(const std::string& Name, const std::string& Value) {
  Document& d = Doc(*this);
  if (Name == "ProhibitDTD") {
    if (!ParseBool(Value)) Raise(dom_err::DtdNotSupported);
  } else if (Name == "MaxElementDepth") {
    const long depth = ParseCount(Value);
    if (depth != d.MaxElementDepth) d.Current->ChangedEverywhere();
    d.MaxElementDepth = depth;
  } else if (Name == "MaxElementAttributes") {
    const long count = ParseCount(Value);
    if (count != d.MaxElementAttributes) d.Current->ChangedEverywhere();
    d.MaxElementAttributes = count;
  } else if (Name == "MaxXMLSize") {
    // (BindNamespaces compares the tree's size bound with the limit of the moment.)
    d.MaxXmlSizeKb = ParseCount(Value);
  } else {
    Raise(dom_err::UnknownProperty, Name);
  }
}

std::string IXMLDOMDocument::getProperty(const std::string& Name) const {
  const Document& d = Doc(*this);
  if (Name == "ProhibitDTD") return "true";
  if (Name == "MaxElementDepth") return IntToStr(d.MaxElementDepth);
  if (Name == "MaxElementAttributes") return IntToStr(d.MaxElementAttributes);
  if (Name == "MaxXMLSize") return IntToStr(d.MaxXmlSizeKb);
  Raise(dom_err::UnknownProperty, Name);
}

}  // namespace kx
