// The libxml2 objects behind DOM handles, for code that runs libxml2 itself over a DOM tree
// (for example libxml2's own canonicalization as a test oracle).
//
// The pointers stay owned by the DOM: they are valid while a handle of the same document
// exists and the document is not loaded again; do not free or restructure them. Namespace
// declarations are attributes in the DOM but xmlNs entries of their element in libxml2.
#pragma once

#include <kxsoap/platform/dom/domXml.h>

#include <libxml/tree.h>

#include <string_view>
#include <vector>

namespace kx {

// The xmlDoc of the document's current content (never null for a non-empty handle).
xmlDocPtr LibxmlDoc(const IXMLDOMDocument& Document);
// The libxml2 node of a handle: an xmlNodePtr for elements, text, attributes (xmlAttrPtr cast)
// and the other node kinds; the xmlDoc for a document; nullptr for an empty handle and for a
// namespace declaration (see LibxmlNs).
xmlNodePtr LibxmlNode(const IXMLDOMNode& Node);
// The xmlNs of a namespace-declaration attribute; nullptr for any other handle.
xmlNsPtr LibxmlNs(const IXMLDOMNode& Node);
// The handle of a libxml2 node of the document's current tree (element, text, attribute, ...,
// or the xmlDoc itself); an empty handle for nullptr. Raises EDOMError when the node belongs
// to another tree.
IXMLDOMNode LibxmlWrap(const IXMLDOMDocument& Document, xmlNodePtr Node);
// The elements that had an attribute with the local name "id" in any case ("Id", "ID",
// "xml:id", ...) when the document's text was parsed, in document order, for as long as its
// tree is exactly as parsed; nullptr after any change (and for a document that was built, not
// parsed). Code that looks for Id attributes can then skip the walk over the whole tree.
const std::vector<xmlNodePtr>* LibxmlParsedIdElements(const IXMLDOMDocument& Document);
// Whether LibxmlParsedIdElements lists the elements with an attribute of this local name.
bool LibxmlListsIdName(std::string_view LocalName) noexcept;

}  // namespace kx
