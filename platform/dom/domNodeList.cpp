// Node lists (live child lists and snapshots) and the live attribute map of an element.
#include <kxsoap/platform/dom/domNode.h>

#include <kxsoap/platform/dom/detail/domImpl.h>

namespace kx {

using namespace domimpl;

namespace domimpl {

struct NodeListImpl {
  virtual ~NodeListImpl() = default;
  virtual long Length() = 0;
  virtual xmlNodePtr At(long Index) = 0;
  // The tree the nodes belong to (the document's current one for its own child list).
  virtual const std::shared_ptr<Store>& Tree() const { return St; }
  std::shared_ptr<Document> Doc;
  std::shared_ptr<Store> St;
  long Cursor = 0;
};

struct NamedNodeMapImpl {
  IXMLDOMNode Element;
  long Cursor = 0;
};

namespace {

// The children of one node, read from the tree at each call. Sequential access is linear
// overall: the position of the last lookup is reused while the tree is unchanged.
struct ChildListImpl final : NodeListImpl {
  xmlNodePtr FixedParent = nullptr;  // nullptr: the document itself, across reloads
  long CachedIndex = -1;
  xmlNodePtr CachedNode = nullptr;
  const Store* CachedStore = nullptr;
  unsigned long CachedVersion = 0;

  const std::shared_ptr<Store>& Tree() const override { return FixedParent ? St : Doc->Current; }
  xmlNodePtr Parent() const {
    return FixedParent ? FixedParent : reinterpret_cast<xmlNodePtr>(Doc->Current->Doc());
  }

  long Length() override {
    long n = 0;
    for (xmlNodePtr c = FirstChild(Parent()); c; c = c->next) ++n;
    return n;
  }

  xmlNodePtr At(long Index) override {
    if (Index < 0) return nullptr;
    const Store& st = *Tree();
    long i = 0;
    xmlNodePtr c = FirstChild(Parent());
    if (CachedNode && CachedStore == &st && CachedVersion == st.Version && CachedIndex <= Index) {
      i = CachedIndex;
      c = CachedNode;
    }
    for (; c && i < Index; ++i) c = c->next;
    if (!c) return nullptr;
    CachedIndex = Index;
    CachedNode = c;
    CachedStore = &st;
    CachedVersion = st.Version;
    return c;
  }
};

struct StaticListImpl final : NodeListImpl {
  std::vector<xmlNodePtr> Nodes;
  long Length() override { return static_cast<long>(Nodes.size()); }
  xmlNodePtr At(long Index) override {
    return Index >= 0 && Index < Length() ? Nodes[static_cast<std::size_t>(Index)] : nullptr;
  }
};

}  // namespace

IXMLDOMNodeList ChildList(const IXMLDOMNode& Parent) {
  auto impl = std::make_shared<ChildListImpl>();
  impl->Doc = Access::DocOf(Parent);
  impl->St = Access::StoreOf(Parent);
  if (Access::Need(Parent)->type != XML_DOCUMENT_NODE) impl->FixedParent = Access::Need(Parent);
  IXMLDOMNodeList list;
  Access::SetList(list, std::move(impl));
  return list;
}

IXMLDOMNodeList StaticList(const IXMLDOMNode& Context, std::vector<xmlNodePtr> Nodes) {
  auto impl = std::make_shared<StaticListImpl>();
  impl->Doc = Access::DocOf(Context);
  impl->St = Access::StoreOf(Context);
  impl->Nodes = std::move(Nodes);
  IXMLDOMNodeList list;
  Access::SetList(list, std::move(impl));
  return list;
}

IXMLDOMNamedNodeMap AttributeMap(const IXMLDOMNode& Element) {
  auto impl = std::make_shared<NamedNodeMapImpl>();
  impl->Element = Element;
  IXMLDOMNamedNodeMap map;
  Access::SetMap(map, std::move(impl));
  return map;
}

}  // namespace domimpl

long IXMLDOMNodeList::length() const { return FImpl ? FImpl->Length() : 0; }

IXMLDOMNode IXMLDOMNodeList::item(long Index) const {
  IXMLDOMNode n;
  if (FImpl) Access::Fill(n, FImpl->Doc, FImpl->Tree(), FImpl->At(Index));
  return n;
}

IXMLDOMNode IXMLDOMNodeList::nextNode() {
  IXMLDOMNode n;
  if (!FImpl) return n;
  xmlNodePtr p = FImpl->At(FImpl->Cursor);
  if (p) ++FImpl->Cursor;
  Access::Fill(n, FImpl->Doc, FImpl->Tree(), p);
  return n;
}

void IXMLDOMNodeList::reset() {
  if (FImpl) FImpl->Cursor = 0;
}

long IXMLDOMNamedNodeMap::length() const {
  return FImpl ? AttributeCount(Access::Need(FImpl->Element)) : 0;
}

IXMLDOMNode IXMLDOMNamedNodeMap::item(long Index) const {
  if (!FImpl) return IXMLDOMNode();
  return Access::Wrap(FImpl->Element, AttributeAt(Access::Need(FImpl->Element), Index));
}

IXMLDOMNode IXMLDOMNamedNodeMap::getNamedItem(const std::string& Name) const {
  if (!FImpl) return IXMLDOMNode();
  return IXMLDOMElement(FImpl->Element).getAttributeNode(Name);
}

IXMLDOMNode IXMLDOMNamedNodeMap::setNamedItem(const IXMLDOMNode& Attribute) {
  if (!FImpl) Raise(dom_err::EmptyHandle);
  IXMLDOMAttribute a(Attribute);
  if (!a) Raise(dom_err::NotAnAttributeNode);
  return IXMLDOMElement(FImpl->Element).setAttributeNode(a);
}

IXMLDOMNode IXMLDOMNamedNodeMap::removeNamedItem(const std::string& Name) {
  if (!FImpl) return IXMLDOMNode();
  IXMLDOMElement el(FImpl->Element);
  IXMLDOMAttribute a = el.getAttributeNode(Name);
  if (a) el.removeAttributeNode(a);
  return a;
}

IXMLDOMNode IXMLDOMNamedNodeMap::nextNode() {
  if (!FImpl) return IXMLDOMNode();
  IXMLDOMNode n = item(FImpl->Cursor);
  if (n) ++FImpl->Cursor;
  return n;
}

void IXMLDOMNamedNodeMap::reset() {
  if (FImpl) FImpl->Cursor = 0;
}

}  // namespace kx
