// Element attributes: lookup by qualified name, namespace declarations as attributes, adding,
// replacing and removing attribute nodes.
#include <kxsoap/platform/dom/domNode.h>

#include <kxsoap/platform/dom/detail/domImpl.h>

namespace kx {

using namespace domimpl;

namespace domimpl {

namespace {

// "xmlns" gives an empty prefix view with Is true; "xmlns:p" gives "p".
struct DeclName {
  bool Is = false;
  std::string_view Prefix;
};

DeclName SplitDeclName(std::string_view Name) noexcept {
  if (Name == "xmlns") return {true, {}};
  if (Name.size() > 6 && Name.substr(0, 6) == "xmlns:") return {true, Name.substr(6)};
  return {};
}

bool SamePrefix(const xmlChar* A, std::string_view B) noexcept {
  if (!A) return B.empty();
  return B == C(A);
}

xmlNsPtr FindDecl(xmlNodePtr El, std::string_view Prefix) noexcept {
  for (xmlNsPtr ns = El->nsDef; ns; ns = ns->next)
    if (SamePrefix(ns->prefix, Prefix)) return ns;
  return nullptr;
}

void AppendDecl(xmlNodePtr El, xmlNsPtr Ns) noexcept {
  Ns->next = nullptr;
  xmlNsPtr* tail = &El->nsDef;
  while (*tail) tail = &(*tail)->next;
  *tail = Ns;
}

void CheckDecl(std::string_view Prefix, const std::string& Href) {
  if (Prefix == "xmlns") Raise(dom_err::InvalidName, "xmlns:xmlns");
  if (Prefix == "xml" && Href != reinterpret_cast<const char*>(XML_XML_NAMESPACE))
    Raise(dom_err::XmlPrefix);
}

// An attribute created with a namespace (createNode) refers to a declaration of its own until
// it joins an element; then it uses the declaration in scope, or declares one on the element.
void BindAttributeNamespace(Store& St, xmlNodePtr El, xmlAttrPtr A) {
  if (!A->ns || !St.IsFloating(A->ns)) return;
  xmlNsPtr own = A->ns;
  if (xmlNsPtr inScope = xmlSearchNs(St.Doc(), El, own->prefix);
      inScope && xmlStrEqual(inScope->href, own->href)) {
    A->ns = inScope;
    return;
  }
  if (FindDecl(El, own->prefix ? C(own->prefix) : ""))
    Raise(dom_err::NamespaceConflict, Str(own->prefix));
  xmlNsPtr decl = NewNs(C(own->href), own->prefix ? C(own->prefix) : nullptr);
  AppendDecl(El, decl);
  A->ns = decl;
}

}  // namespace

long AttributeCount(xmlNodePtr El) noexcept {
  long n = 0;
  for (xmlNsPtr ns = El->nsDef; ns; ns = ns->next) ++n;
  for (xmlAttrPtr a = El->properties; a; a = a->next) ++n;
  return n;
}

xmlNodePtr AttributeAt(xmlNodePtr El, long Index) noexcept {
  if (Index < 0) return nullptr;
  for (xmlNsPtr ns = El->nsDef; ns; ns = ns->next)
    if (Index-- == 0) return NsNode(ns);
  for (xmlAttrPtr a = El->properties; a; a = a->next)
    if (Index-- == 0) return reinterpret_cast<xmlNodePtr>(a);
  return nullptr;
}

xmlNodePtr FindAttribute(xmlNodePtr El, std::string_view Name) noexcept {
  if (DeclName d = SplitDeclName(Name); d.Is) {
    xmlNsPtr ns = FindDecl(El, d.Prefix);
    return ns ? NsNode(ns) : nullptr;
  }
  for (xmlAttrPtr a = El->properties; a; a = a->next)
    if (QNameEquals(a->ns ? a->ns->prefix : nullptr, a->name, Name))
      return reinterpret_cast<xmlNodePtr>(a);
  return nullptr;
}

xmlNodePtr AttachAttribute(Store& St, xmlNodePtr El, xmlNodePtr Attr) {
  if (IsNs(Attr)) {
    xmlNsPtr ns = AsNs(Attr);
    CheckDecl(ns->prefix ? C(ns->prefix) : "", Str(ns->href));
    St.Changed(El, Reach::Subtree);
    xmlNsPtr old = FindDecl(El, ns->prefix ? C(ns->prefix) : "");
    St.NsAttached(ns);
    if (!old) {
      AppendDecl(El, ns);
      return nullptr;
    }
    // In place of the old declaration, which leaves the element.
    ns->next = old->next;
    for (xmlNsPtr* p = &El->nsDef; *p; p = &(*p)->next)
      if (*p == old) {
        *p = ns;
        break;
      }
    St.NsDetached(old);
    return NsNode(old);
  }
  auto* a = reinterpret_cast<xmlAttrPtr>(Attr);
  // An attribute with a namespace of its own may add a declaration to the element.
  St.Changed(El, a->ns && St.IsFloating(a->ns) ? Reach::Subtree : Reach::Element);
  BindAttributeNamespace(St, El, a);
  auto* old = reinterpret_cast<xmlAttrPtr>(FindAttribute(El, QualifiedName(Attr)));
  a->parent = El;
  if (old) {
    a->prev = old->prev;
    a->next = old->next;
    if (old->prev)
      old->prev->next = a;
    else
      El->properties = a;
    if (old->next) old->next->prev = a;
    old->parent = nullptr;
    old->prev = old->next = nullptr;
    St.Detached(reinterpret_cast<xmlNodePtr>(old));
    return reinterpret_cast<xmlNodePtr>(old);
  }
  a->next = nullptr;
  a->prev = nullptr;
  if (!El->properties) {
    El->properties = a;
  } else {
    xmlAttrPtr last = El->properties;
    while (last->next) last = last->next;
    last->next = a;
    a->prev = last;
  }
  return nullptr;
}

void RemoveAttributeNode(Store& St, xmlNodePtr El, xmlNodePtr Attr) {
  if (IsNs(Attr)) {
    for (xmlNsPtr* p = &El->nsDef; *p; p = &(*p)->next) {
      if (*p == AsNs(Attr)) {
        St.Changed(El, Reach::Subtree);
        *p = AsNs(Attr)->next;
        St.NsDetached(AsNs(Attr));
        return;
      }
    }
    Raise(dom_err::NotAnAttribute);
  }
  if (Attr->type != XML_ATTRIBUTE_NODE || Attr->parent != El) Raise(dom_err::NotAnAttribute);
  St.Changed(El, Reach::Element);
  Detach(St, Attr);
}

}  // namespace domimpl

std::string IXMLDOMElement::tagName() const { return nodeName(); }

std::string IXMLDOMElement::getAttribute(const std::string& Name) const {
  xmlNodePtr a = FindAttribute(Access::Need(*this), Name);
  if (!a) return std::string();
  std::string v;
  AppendText(v, a);
  return v;
}

void IXMLDOMElement::setAttribute(const std::string& Name, const std::string& Value) {
  xmlNodePtr el = Access::Need(*this);
  CheckUtf8(Value);
  Store& st = *Access::StoreOf(*this);
  if (xmlNodePtr existing = FindAttribute(el, Name)) {
    if (IsNs(existing)) CheckDecl(AsNs(existing)->prefix ? C(AsNs(existing)->prefix) : "", Value);
    SetNodeValue(st, existing, Value, el);
    return;
  }
  CheckQName(Name);
  if (DeclName d = SplitDeclName(Name); d.Is) {
    CheckDecl(d.Prefix, Value);
    std::string prefix(d.Prefix);
    xmlNsPtr decl = NewNs(Value.c_str(), d.Prefix.empty() ? nullptr : prefix.c_str());
    st.Changed(el, Reach::Subtree);
    AppendDecl(el, decl);
    return;
  }
  xmlAttrPtr a = xmlNewDocProp(st.Doc(), X(Name.c_str()), nullptr);
  if (!a) Raise(rtl_err::OutOfMemory);
  st.Detached(reinterpret_cast<xmlNodePtr>(a));  // owned by the store until linked
  SetAttrValue(a, Value);
  AttachAttribute(st, el, reinterpret_cast<xmlNodePtr>(a));
}

void IXMLDOMElement::removeAttribute(const std::string& Name) {
  xmlNodePtr el = Access::Need(*this);
  if (xmlNodePtr a = FindAttribute(el, Name)) RemoveAttributeNode(*Access::StoreOf(*this), el, a);
}

IXMLDOMAttribute IXMLDOMElement::getAttributeNode(const std::string& Name) const {
  return Access::Wrap<IXMLDOMAttribute>(*this, FindAttribute(Access::Need(*this), Name));
}

IXMLDOMAttribute IXMLDOMElement::setAttributeNode(const IXMLDOMAttribute& Attribute) {
  xmlNodePtr el = Access::Need(*this);
  xmlNodePtr a = Access::Need(Attribute);
  if (!IsAttributeLike(a)) Raise(dom_err::NotAnAttributeNode);
  if (Access::StoreOf(Attribute) != Access::StoreOf(*this)) Raise(dom_err::WrongDocument);
  Store& st = *Access::StoreOf(*this);
  if (IsNs(a)) {
    if (!st.IsFloating(AsNs(a))) {
      for (xmlNsPtr ns = el->nsDef; ns; ns = ns->next)
        if (ns == AsNs(a)) return IXMLDOMAttribute();
      Raise(dom_err::AttributeInUse);
    }
  } else if (a->parent == el) {
    return IXMLDOMAttribute();
  } else if (a->parent) {
    Raise(dom_err::AttributeInUse);
  }
  return Access::Wrap<IXMLDOMAttribute>(*this, AttachAttribute(st, el, a));
}

IXMLDOMAttribute IXMLDOMElement::removeAttributeNode(const IXMLDOMAttribute& Attribute) {
  xmlNodePtr el = Access::Need(*this);
  RemoveAttributeNode(*Access::StoreOf(*this), el, Access::Need(Attribute));
  return Attribute;
}

IXMLDOMNodeList IXMLDOMElement::getElementsByTagName(const std::string& Name) const {
  return StaticList(*this, ElementsByTagName(Access::Need(*this), Name));
}

}  // namespace kx
