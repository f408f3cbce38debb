// DOM node handles: nodes, elements, attributes, character data, node lists and attribute maps.
#pragma once

#include <kxsoap/platform/dom/domErrors.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct _xmlNode;

namespace kx {

namespace domimpl {
struct Document;
class Store;
struct Access;
struct NodeListImpl;
struct NamedNodeMapImpl;
}  // namespace domimpl

// Node types with their DOM numbers.
enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12
};

class IXMLDOMDocument;
class IXMLDOMAttribute;
class IXMLDOMNodeList;
class IXMLDOMNamedNodeMap;

// A reference-counted handle to one DOM node. Copies are cheap and refer to the same node; a
// handle keeps the node's document alive. Two handles compare equal exactly when they refer to
// the same node. A default-constructed handle is empty (false); calling a member on an empty
// handle raises EDOMError. Text crosses the interface as UTF-8.
//
// Names: nodeName is the qualified name; baseName the part after the colon; prefix the part
// before it. Elements and attributes created by qualified name carry no namespace binding
// (namespaceURI is empty, baseName and prefix split the name) until the document is serialized
// and parsed again. Namespace declarations are attributes ("xmlns", "xmlns:p") whose
// namespaceURI is "http://www.w3.org/2000/xmlns/".
class IXMLDOMNode {
 public:
  IXMLDOMNode() = default;

  explicit operator bool() const noexcept;
  friend bool operator==(const IXMLDOMNode& A, const IXMLDOMNode& B) noexcept;
  // A value that is equal for handles of the same node (for hashing).
  std::size_t identity() const noexcept;

  DOMNodeType nodeType() const;
  // "#text", "#comment", "#cdata-section", "#document", "#document-fragment" for unnamed nodes.
  std::string nodeName() const;
  // The value of text, CDATA, comment, processing-instruction and attribute nodes; empty for
  // the others. Setting it on a node without a value raises EDOMError.
  std::string nodeValue() const;
  void nodeValue(const std::string& Value);
  std::string baseName() const;
  std::string prefix() const;
  std::string namespaceURI() const;

  // The concatenated character data of the node and its descendants (text and CDATA; not
  // comments or processing instructions). Setting it on an element replaces all its children
  // by one text node; on a node with a value it sets the value.
  std::string text() const;
  void text(const std::string& Value);
  // The node serialized as XML: no declaration, no added white space. For a document, an XML
  // declaration that the loaded text had is written first (version and standalone; the text
  // is UTF-8 whatever the declaration said), and every top-level node is followed by CR LF.
  // An element written on its own also declares the namespaces that it or its descendants use
  // but that are declared outside it.
  std::string xml() const;
  // The same, except that an element declares each prefixed namespace that its descendants
  // take from outside it once, on itself, instead of on every element that uses it (where a
  // declaration of that prefix inside it stands in between, as xml() does). Other nodes are
  // written as xml() writes them.
  std::string xmlSelfContained() const;

  // Navigation; an empty handle when there is no such node. Attributes have no parent.
  IXMLDOMNode parentNode() const;
  IXMLDOMNode firstChild() const;
  IXMLDOMNode lastChild() const;
  IXMLDOMNode previousSibling() const;
  IXMLDOMNode nextSibling() const;
  bool hasChildNodes() const;
  // A live list of the children.
  IXMLDOMNodeList childNodes() const;
  // The attributes of an element, namespace declarations first; empty for other nodes.
  IXMLDOMNamedNodeMap attributes() const;
  // The document of the node; empty for a document.
  IXMLDOMDocument ownerDocument() const;

  // Tree changes. NewChild is moved from wherever it is; a document fragment moves its
  // children. RefChild empty means "at the end". Each returns the node inserted (or removed);
  // raises EDOMError for a node of another document, a node inserted into its own subtree, a
  // RefChild or OldChild that is not a child, or a node type not allowed at that place.
  IXMLDOMNode appendChild(const IXMLDOMNode& NewChild);
  IXMLDOMNode insertBefore(const IXMLDOMNode& NewChild, const IXMLDOMNode& RefChild);
  IXMLDOMNode removeChild(const IXMLDOMNode& OldChild);
  IXMLDOMNode replaceChild(const IXMLDOMNode& NewChild, const IXMLDOMNode& OldChild);
  // A copy that belongs to the same document and has no parent; Deep copies the subtree.
  IXMLDOMNode cloneNode(bool Deep) const;

 protected:
  std::shared_ptr<domimpl::Document> FDoc;
  std::shared_ptr<domimpl::Store> FStore;  // empty when the handle is the document itself
  _xmlNode* FNode = nullptr;               // a namespace declaration is held as its xmlNs
  friend struct domimpl::Access;
};

// An element node (empty when constructed from a node of another type).
class IXMLDOMElement : public IXMLDOMNode {
 public:
  IXMLDOMElement() = default;
  explicit IXMLDOMElement(const IXMLDOMNode& Node);

  std::string tagName() const;
  // Attribute by qualified name as written (prefix included, also "xmlns" and "xmlns:p").
  // getAttribute gives an empty text when the attribute is absent.
  std::string getAttribute(const std::string& Name) const;
  // Creates or replaces the attribute. "xmlns" and "xmlns:p" set namespace declarations; other
  // names create attributes without namespace binding (as createAttribute does).
  void setAttribute(const std::string& Name, const std::string& Value);
  // Removes the attribute when present.
  void removeAttribute(const std::string& Name);
  IXMLDOMAttribute getAttributeNode(const std::string& Name) const;
  // Adds an attribute that belongs to no element, replacing one of the same name, which is
  // returned (else an empty handle).
  IXMLDOMAttribute setAttributeNode(const IXMLDOMAttribute& Attribute);
  IXMLDOMAttribute removeAttributeNode(const IXMLDOMAttribute& Attribute);
  // The descendant elements whose nodeName equals Name ("*" for all), in document order; a
  // snapshot taken now.
  IXMLDOMNodeList getElementsByTagName(const std::string& Name) const;
};

// An attribute or namespace-declaration node.
class IXMLDOMAttribute : public IXMLDOMNode {
 public:
  IXMLDOMAttribute() = default;
  explicit IXMLDOMAttribute(const IXMLDOMNode& Node);

  std::string name() const;
  std::string value() const;
  void value(const std::string& Value);
};

// Text, CDATA and comment nodes.
class IXMLDOMCharacterData : public IXMLDOMNode {
 public:
  IXMLDOMCharacterData() = default;
  explicit IXMLDOMCharacterData(const IXMLDOMNode& Node);

  std::string data() const;
  void data(const std::string& Value);
  // Length in bytes of the UTF-8 data.
  std::size_t length() const;
};

// Text and CDATA nodes.
class IXMLDOMText : public IXMLDOMCharacterData {
 public:
  IXMLDOMText() = default;
  explicit IXMLDOMText(const IXMLDOMNode& Node);
};

class IXMLDOMCDATASection : public IXMLDOMText {
 public:
  IXMLDOMCDATASection() = default;
  explicit IXMLDOMCDATASection(const IXMLDOMNode& Node);
};

class IXMLDOMComment : public IXMLDOMCharacterData {
 public:
  IXMLDOMComment() = default;
  explicit IXMLDOMComment(const IXMLDOMNode& Node);
};

class IXMLDOMProcessingInstruction : public IXMLDOMNode {
 public:
  IXMLDOMProcessingInstruction() = default;
  explicit IXMLDOMProcessingInstruction(const IXMLDOMNode& Node);

  std::string target() const;
  std::string data() const;
  void data(const std::string& Value);
};

class IXMLDOMDocumentFragment : public IXMLDOMNode {
 public:
  IXMLDOMDocumentFragment() = default;
  explicit IXMLDOMDocumentFragment(const IXMLDOMNode& Node);
};

// An ordered list of nodes with a cursor for nextNode. Child lists are live (they follow
// changes of the parent); lists from getElementsByTagName are snapshots. Copies of a list
// handle share the cursor. An empty handle behaves as an empty list.
class IXMLDOMNodeList {
 public:
  IXMLDOMNodeList() = default;

  long length() const;
  // The node at a 0-based index; an empty handle when out of range.
  IXMLDOMNode item(long Index) const;
  // The node at the cursor, moving the cursor on; an empty handle at the end.
  IXMLDOMNode nextNode();
  void reset();

 private:
  std::shared_ptr<domimpl::NodeListImpl> FImpl;
  friend struct domimpl::Access;
};

// The live attributes of one element, namespace declarations first (each group in document
// order). An empty handle behaves as an empty map.
class IXMLDOMNamedNodeMap {
 public:
  IXMLDOMNamedNodeMap() = default;

  explicit operator bool() const noexcept { return FImpl != nullptr; }
  long length() const;
  IXMLDOMNode item(long Index) const;
  IXMLDOMNode getNamedItem(const std::string& Name) const;
  // setAttributeNode / removal by name; each returns the attribute displaced or removed.
  IXMLDOMNode setNamedItem(const IXMLDOMNode& Attribute);
  IXMLDOMNode removeNamedItem(const std::string& Name);
  IXMLDOMNode nextNode();
  void reset();

 private:
  std::shared_ptr<domimpl::NamedNodeMapImpl> FImpl;
  friend struct domimpl::Access;
};

}  // namespace kx

template <>
struct std::hash<kx::IXMLDOMNode> {
  std::size_t operator()(const kx::IXMLDOMNode& Node) const noexcept { return Node.identity(); }
};
