// Tree changes of the DOM: insertion with the DOM's hierarchy rules, removal, iterative copies
// and element searches.
#include <kxsoap/platform/dom/detail/domImpl.h>

#include <libxml/entities.h>

#include <unordered_map>

namespace kx::domimpl {

namespace {

bool CanHaveChildren(xmlNodePtr P) noexcept {
  return P->type == XML_ELEMENT_NODE || P->type == XML_DOCUMENT_NODE ||
         P->type == XML_DOCUMENT_FRAG_NODE;
}

bool IsInsertable(xmlNodePtr P) noexcept {
  switch (P->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return true;
    default:
      return false;
  }
}

// A document holds at most one element and no character data.
void CheckTopLevel(xmlNodePtr Doc, xmlNodePtr Child) {
  int elements = 0;
  auto count = [&](xmlNodePtr n) {
    if (n->type == XML_ELEMENT_NODE)
      ++elements;
    else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
             n->type == XML_ENTITY_REF_NODE)
      Raise(dom_err::TextAtTopLevel);
  };
  if (Child->type == XML_DOCUMENT_FRAG_NODE) {
    for (xmlNodePtr c = Child->children; c; c = c->next) count(c);
  } else {
    count(Child);
  }
  if (elements == 0) return;
  for (xmlNodePtr c = Doc->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && c != Child) ++elements;
  if (elements > 1) Raise(dom_err::OneDocumentElement);
}

using NsMap = std::unordered_map<xmlNsPtr, xmlNsPtr>;

xmlNsPtr MapNs(const NsMap& Map, xmlNsPtr Ns) {
  if (!Ns) return nullptr;
  auto it = Map.find(Ns);
  return it == Map.end() ? Ns : it->second;
}

xmlAttrPtr CopyAttr(xmlDocPtr Doc, xmlAttrPtr A, const NsMap& Map) {
  xmlAttrPtr c = xmlNewDocProp(Doc, A->name, nullptr);
  if (!c) Raise(rtl_err::OutOfMemory);
  c->ns = MapNs(Map, A->ns);
  try {
    SetAttrValue(c, AttrValue(A));
  } catch (...) {
    xmlFreeProp(c);
    throw;
  }
  return c;
}

// Copies an element's declarations and attributes onto its copy C. Copies of the element's own
// declarations replace them in the namespace references of the copy and its descendants;
// namespaces declared outside the copied subtree stay shared.
void CopyElementParts(xmlDocPtr Doc, xmlNodePtr Src, xmlNodePtr C, NsMap& Map) {
  xmlNsPtr* nsTail = &C->nsDef;
  for (xmlNsPtr ns = Src->nsDef; ns; ns = ns->next) {
    xmlNsPtr copy = NewNs(reinterpret_cast<const char*>(ns->href),
                          ns->prefix ? reinterpret_cast<const char*>(ns->prefix) : nullptr);
    *nsTail = copy;
    nsTail = &copy->next;
    Map[ns] = copy;
  }
  C->ns = MapNs(Map, Src->ns);
  xmlAttrPtr* attrTail = &C->properties;
  xmlAttrPtr prev = nullptr;
  for (xmlAttrPtr a = Src->properties; a; a = a->next) {
    xmlAttrPtr ca = CopyAttr(Doc, a, Map);
    ca->parent = C;
    ca->prev = prev;
    *attrTail = ca;
    attrTail = &ca->next;
    prev = ca;
  }
}

// One node without its children.
xmlNodePtr CopyOne(xmlDocPtr Doc, xmlNodePtr Src, NsMap& Map) {
  xmlNodePtr c = nullptr;
  switch (Src->type) {
    case XML_ELEMENT_NODE:
      c = xmlNewDocNode(Doc, nullptr, Src->name, nullptr);
      if (c) {
        try {
          CopyElementParts(Doc, Src, c, Map);
        } catch (...) {
          xmlFreeNode(c);
          throw;
        }
      }
      break;
    case XML_TEXT_NODE:
      c = xmlNewDocText(Doc, Src->content);
      break;
    case XML_CDATA_SECTION_NODE:
      c = xmlNewCDataBlock(Doc, Src->content, Src->content ? xmlStrlen(Src->content) : 0);
      break;
    case XML_COMMENT_NODE:
      c = xmlNewDocComment(Doc, Src->content);
      break;
    case XML_PI_NODE:
      c = xmlNewDocPI(Doc, Src->name, Src->content);
      break;
    case XML_ENTITY_REF_NODE:
      c = xmlNewReference(Doc, Src->name);
      break;
    case XML_DOCUMENT_FRAG_NODE:
      c = xmlNewDocFragment(Doc);
      break;
    default:
      Raise(dom_err::NodeTypeNotSupported);
  }
  if (!c) Raise(rtl_err::OutOfMemory);
  return c;
}

}  // namespace

void InsertChild(Store& St, xmlNodePtr Parent, xmlNodePtr Child, xmlNodePtr Ref) {
  if (!CanHaveChildren(Parent)) Raise(dom_err::NoChildren);
  if (Ref && (IsAttributeLike(Ref) || Ref->parent != Parent)) Raise(dom_err::NotAChild);
  if (!IsInsertable(Child)) Raise(dom_err::CannotInsert);
  if (Child->doc != St.Doc()) Raise(dom_err::WrongDocument);
  for (xmlNodePtr a = Parent; a; a = a->parent)
    if (a == Child) Raise(dom_err::InsertIntoSelf);
  if (Parent->type == XML_DOCUMENT_NODE) CheckTopLevel(Parent, Child);
  if (Child == Ref) return;  // before itself: it stays where it is
  ++St.Version;

  // Recorded for a new binding check: each node put in place with its subtree, the node that
  // gets a new neighbour before it, and for a moved node the one that loses it.
  if (Parent->type == XML_DOCUMENT_NODE) St.TopLevelChanged();
  St.PreviousChanged(Ref);
  if (Child->type == XML_DOCUMENT_FRAG_NODE) {
    while (xmlNodePtr c = Child->children) {
      xmlUnlinkNode(c);
      LinkBefore(Parent, c, Ref);
      St.Changed(c, Reach::Subtree);
    }
    return;
  }
  St.LeavesPlace(Child);
  if (Child->parent || Child->prev || Child->next) xmlUnlinkNode(Child);
  LinkBefore(Parent, Child, Ref);
  St.Changed(Child, Reach::Subtree);
}

void RemoveChild(Store& St, xmlNodePtr Parent, xmlNodePtr Child) {
  if (Child->parent != Parent) Raise(dom_err::NotAChild);
  St.LeavesPlace(Child);
  Detach(St, Child);
}

xmlNodePtr CopyNode(Store& St, xmlNodePtr Node, bool Deep) {
  xmlDocPtr doc = St.Doc();
  NsMap map;
  if (IsNs(Node)) {
    xmlNsPtr ns = AsNs(Node);
    xmlNsPtr c = NewNs(C(ns->href), ns->prefix ? C(ns->prefix) : nullptr);
    St.NsDetached(c);
    return NsNode(c);
  }
  if (Node->type == XML_ATTRIBUTE_NODE) {
    xmlAttrPtr c = CopyAttr(doc, reinterpret_cast<xmlAttrPtr>(Node), map);
    St.Detached(reinterpret_cast<xmlNodePtr>(c));
    return reinterpret_cast<xmlNodePtr>(c);
  }
  xmlNodePtr root = CopyOne(doc, Node, map);
  St.Detached(root);  // from here on a failure leaves nothing unowned
  if (!Deep || !FirstChild(Node)) return root;
  xmlNodePtr src = FirstChild(Node);
  xmlNodePtr dstParent = root;
  for (;;) {
    xmlNodePtr dst = CopyOne(doc, src, map);
    LinkBefore(dstParent, dst, nullptr);
    if (xmlNodePtr first = FirstChild(src)) {
      src = first;
      dstParent = dst;
      continue;
    }
    while (src != Node && !src->next) {
      src = src->parent;
      dstParent = dstParent->parent;
    }
    if (src == Node) break;
    src = src->next;
  }
  return root;
}

std::vector<xmlNodePtr> ElementsByTagName(xmlNodePtr Root, std::string_view Name) {
  std::vector<xmlNodePtr> found;
  bool all = Name == "*";
  xmlNodePtr n = FirstChild(Root);
  while (n) {
    if (n->type == XML_ELEMENT_NODE &&
        (all || QNameEquals(n->ns ? n->ns->prefix : nullptr, n->name, Name)))
      found.push_back(n);
    if (xmlNodePtr c = FirstChild(n)) {
      n = c;
      continue;
    }
    while (n != Root && !n->next) n = n->parent;
    if (n == Root) break;
    n = n->next;
  }
  return found;
}

}  // namespace kx::domimpl
