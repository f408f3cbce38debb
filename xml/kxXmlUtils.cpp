// DOM helpers: attributes, child searches, text and element creation, node removal and
// identity, same-document references. The Id lookup and the carriage-return markers live in
// kxXmlUtilsIds.cpp and kxXmlUtilsCrMarkers.cpp.
#include <kxsoap/xml/kxXmlUtils.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

namespace kx {

namespace {

// The element interface of a node. An empty handle stays empty (the DOM then raises its
// empty-handle error on use); a node of another type is refused here.
IXMLDOMElement AsElement(const IXMLDOMNode& Node) {
  if (Node && Node.nodeType() != NODE_ELEMENT) Raise(dom_err::BadNodeType);
  return IXMLDOMElement(Node);
}

}  // namespace

// ---- attributes

std::string GetAttributeNamespaceURI(const IXMLDOMAttribute& Attribute) {
  // A prefixed declaration such as xmlns:p gets the fixed URI whatever the DOM reports. Any other
  // attribute, a plain xmlns included, gets the DOM's own answer.
  if (Attribute.prefix() == "xmlns") return XmlnsNamespaceURI;
  return Attribute.namespaceURI();
}

std::string GetAttributeLocalName(const IXMLDOMAttribute& Attribute) {
  // For xmlns:p the base name is already p, the declared prefix. Only the plain xmlns is settled
  // here.
  if (Attribute.name() == "xmlns") return "xmlns";
  return Attribute.baseName();
}

// The first attribute with this local name wins, whatever its namespace. The value is trimmed, and
// an empty result does not tell a missing attribute from a blank one.
std::string GetAttributeValueByLocalName(const IXMLDOMNode& Node, const std::string& LocalName) {
  if (!Node) return std::string();
  IXMLDOMNamedNodeMap attributes = Node.attributes();
  long count = attributes.length();
  for (long i = 0; i < count; ++i) {
    IXMLDOMAttribute attribute(attributes.item(i));
    if (attribute.baseName() == LocalName) return Trim(attribute.value());
  }
  return std::string();
}

// Unlike GetAttributeValueByLocalName, this tells a missing attribute (nullopt) from an empty one
// and returns the value untrimmed.
std::optional<std::string> FindAttributeValueNS(const IXMLDOMNode& Node,
                                                const std::string& LocalName,
                                                const std::string& NamespaceURI) {
  if (!Node) return std::nullopt;
  IXMLDOMNamedNodeMap attributes = Node.attributes();
  const long count = attributes.length();
  for (long i = 0; i < count; ++i) {
    IXMLDOMAttribute attribute(attributes.item(i));
    if (attribute.baseName() == LocalName && attribute.namespaceURI() == NamespaceURI)
      return attribute.value();
  }
  return std::nullopt;
}

std::string GetAttributeValue(const IXMLDOMNode& Element, const std::string& QualifiedName) {
  return AsElement(Element).getAttribute(QualifiedName);
}

void SetAttributeValue(const IXMLDOMNode& Element, const std::string& QualifiedName,
                       const std::string& Value) {
  IXMLDOMElement element = AsElement(Element);
  // An empty value removes the attribute, so this function never leaves one behind with an empty
  // value.
  if (Value.empty())
    element.removeAttribute(QualifiedName);
  else
    element.setAttribute(QualifiedName, Value);
}

// Name Id with the value " a " gives Id="a". A blank value gives an empty string, so the attribute
// drops out of the text being built. No separating space is added.
std::string FormatAttribute(const std::string& Name, const std::string& Value) {
  std::string trimmed = Trim(Value);
  if (trimmed.empty()) return std::string();
  return Name + "=\"" + trimmed + "\"";
}

// ---- children

IXMLDOMNode FindChildElement(const IXMLDOMNode& Node, const std::string& LocalName) {
  // An empty node gives an empty result, so lookups can be chained and only the last one tested.
  // Only direct children are searched, in document order, and the namespace is ignored.
  if (!Node) return IXMLDOMNode();
  IXMLDOMNodeList children = Node.childNodes();
  while (IXMLDOMNode child = children.nextNode()) {
    if (child.baseName() == LocalName) return child;
  }
  return IXMLDOMNode();
}

IXMLDOMNode FindChildElementNS(const IXMLDOMNode& Node, const std::string& LocalName,
                               const std::string& NamespaceURI) {
  if (!Node) return IXMLDOMNode();
  IXMLDOMNodeList children = Node.childNodes();
  while (IXMLDOMNode child = children.nextNode()) {
    if (child.baseName() == LocalName && child.namespaceURI() == NamespaceURI) return child;
  }
  return IXMLDOMNode();
}

IXMLDOMNode FindChildByAttribute(const IXMLDOMNode& Node, const std::string& AttributeLocalName,
                                 const std::string& Value) {
  if (!Node) return IXMLDOMNode();
  IXMLDOMNodeList children = Node.childNodes();
  while (IXMLDOMNode child = children.nextNode()) {
    if (child.nodeType() != NODE_ELEMENT) continue;
    // The attribute's value arrives trimmed, so a Value with outer blanks matches nothing. A
    // missing attribute reads as empty, so an empty Value matches the first child element without
    // the attribute.
    if (GetAttributeValueByLocalName(child, AttributeLocalName) == Value) return child;
  }
  return IXMLDOMNode();
}

// ---- text and element creation

std::string GetNodeText(const IXMLDOMNode& Node) { return Trim(Node.text()); }

std::string GetChildText(const IXMLDOMNode& Node, const std::string& LocalName) {
  IXMLDOMNode child = FindChildElement(Node, LocalName);
  // A missing child and a child without text both give an empty string.
  return child ? GetNodeText(child) : std::string();
}

void AppendText(const IXMLDOMNode& Node, const std::string& Text) {
  if (Text.empty()) return;
  // appendChild is called on a copy of the handle because Node is const. The copy refers to the
  // same node, so the tree itself changes.
  IXMLDOMNode target = Node;
  target.appendChild(Node.ownerDocument().createTextNode(Text));
}

IXMLDOMElement AddTextElement(const IXMLDOMNode& Parent, const std::string& QualifiedName,
                              const std::string& Text) {
  // With empty text no element is created and the returned handle is empty, so a caller must test
  // it before adding attributes or children.
  if (Text.empty()) return IXMLDOMElement();
  IXMLDOMNode parent = Parent;
  IXMLDOMElement element = Parent.ownerDocument().createElement(QualifiedName);
  parent.appendChild(element);
  AppendText(element, Text);
  return element;
}

void RemoveNode(const IXMLDOMNode& Node) {
  if (!Node) return;
  // A node without a parent is already detached and is left alone.
  if (IXMLDOMNode parent = Node.parentNode()) parent.removeChild(Node);
}

bool IsSameNode(const IXMLDOMNode& A, const IXMLDOMNode& B) {
  // Two empty handles count as the same node, an empty and a filled one do not.
  if (!A || !B) return !A && !B;
  return A == B;
}

// ---- same-document references

std::string UriToId(const std::string& Uri) {
  // "#abc" gives "abc" and "#" gives an empty string. Text without a leading "#" comes back
  // unchanged, so the result does not show whether Uri was a same-document reference.
  return !Uri.empty() && Uri[0] == '#' ? Uri.substr(1) : Uri;
}

// An empty Id stays empty and does not become "#", which would be a reference with nothing behind
// it.
std::string IdToUri(const std::string& Id) { return Id.empty() ? std::string() : "#" + Id; }

namespace {

// The path of Element with each element named by NameOf, with "[n]" among same-named siblings.
template <class TNameOf>
std::string PathOf(const IXMLDOMNode& Element, TNameOf NameOf) {
  std::string path;
  // The walk goes from the element up to the root and stops at the document node, which is not an
  // element.
  for (IXMLDOMNode node = Element; node && node.nodeType() == NODE_ELEMENT;
       node = node.parentNode()) {
    const std::string name = NameOf(node);
    int index = 0, same = 0;
    for (IXMLDOMNode sibling = node.parentNode().firstChild(); sibling;
         sibling = sibling.nextSibling()) {
      // All siblings are visited, even after the node itself was found, because the index is shown
      // only if another one shares the name.
      if (sibling.nodeType() != NODE_ELEMENT || NameOf(sibling) != name) continue;
      ++same;
      if (sibling == node) index = same;
    }
    // Steps are put in front because the walk runs upwards. For the second of three b elements
    // under the root a, index is 2 and same is 3, which gives "/b[2]" and then "/a/b[2]". An
    // element with a unique name gets no index.
    path.insert(0, "/" + name + (same > 1 ? "[" + std::to_string(index) + "]" : std::string()));
  }
  return path;
}

}  // namespace

// Prefixes are ignored both in the steps and in the counting: with siblings x:b and y:b under a,
// the second one is "/a/b[2]".
std::string ElementPath(const IXMLDOMNode& Element) {
  return PathOf(Element, [](const IXMLDOMNode& N) { return N.baseName(); });
}

// Names include the prefix here, so the same y:b is the only one of its name and its path is
// "/a/y:b".
std::string QualifiedElementPath(const IXMLDOMNode& Element) {
  return PathOf(Element, [](const IXMLDOMNode& N) { return N.nodeName(); });
}

}  // namespace kx
