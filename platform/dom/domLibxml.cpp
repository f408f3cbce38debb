// The libxml2 objects behind DOM handles.
#include <kxsoap/platform/dom/domLibxml.h>

#include <kxsoap/platform/dom/detail/domImpl.h>

namespace kx {

using namespace domimpl;

xmlDocPtr LibxmlDoc(const IXMLDOMDocument& Document) {
  if (!Document) return nullptr;
  return Access::StoreOf(Document)->Doc();
}

xmlNodePtr LibxmlNode(const IXMLDOMNode& Node) {
  xmlNodePtr p = Access::Raw(Node);
  return p && !IsNs(p) ? p : nullptr;
}

xmlNsPtr LibxmlNs(const IXMLDOMNode& Node) {
  xmlNodePtr p = Access::Raw(Node);
  return p && IsNs(p) ? AsNs(p) : nullptr;
}

const std::vector<xmlNodePtr>* LibxmlParsedIdElements(const IXMLDOMDocument& Document) {
  if (!Document) Raise(dom_err::EmptyHandle);
  return Access::StoreOf(Document)->ParsedIdElements();
}

bool LibxmlListsIdName(std::string_view LocalName) noexcept { return IsIdLikeName(LocalName); }

IXMLDOMNode LibxmlWrap(const IXMLDOMDocument& Document, xmlNodePtr Node) {
  if (!Node) return IXMLDOMNode();
  xmlDocPtr doc = LibxmlDoc(Document);
  if (!doc) Raise(dom_err::EmptyHandle);
  if (Node != reinterpret_cast<xmlNodePtr>(doc) && Node->doc != doc) Raise(dom_err::WrongDocument);
  return Access::Wrap(Document, Node);
}

}  // namespace kx
