// DOM documents: creation, parse settings, loading from text, parse errors and node creation.
#pragma once

#include <kxsoap/platform/dom/domNode.h>

#include <cstdint>
#include <string>

namespace kx {

// The outcome of the last loadXML: errorCode 0 and empty texts after a successful load.
// errorCode is the parser's error number (positive) or one of domparse; line and linepos are
// 1-based; filepos is the byte offset of the error; srcText is the line where the error was
// found (at most 1,024 bytes of it around the error position).
class IXMLDOMParseError {
 public:
  int32_t errorCode() const noexcept { return FErrorCode; }
  const std::string& reason() const noexcept { return FReason; }
  const std::string& srcText() const noexcept { return FSrcText; }
  long line() const noexcept { return FLine; }
  long linepos() const noexcept { return FLinePos; }
  long filepos() const noexcept { return FFilePos; }
  const std::string& url() const noexcept { return FUrl; }

 private:
  int32_t FErrorCode = 0;
  std::string FReason, FSrcText, FUrl;
  long FLine = 0, FLinePos = 0, FFilePos = 0;
  friend struct domimpl::Access;
};

// A DOM document. Create() makes a new empty one; a default-constructed handle is empty.
//
// Parsing is safe by default and sized for real messages: a document type declaration is
// refused as a parse error before anything in it is read (so no entity is ever declared or
// expanded and nothing external is loaded), nothing is fetched from the network, text nodes of
// any size up to 2 GB of input are accepted, elements may nest MaxElementDepth deep and carry
// MaxElementAttributes attributes (namespace declarations included) each.
// Loaded text is taken as UTF-8 whatever its XML declaration says. White space is kept.
// Namespace well-formedness is required (an undeclared prefix is a parse error).
class IXMLDOMDocument : public IXMLDOMNode {
 public:
  IXMLDOMDocument() = default;
  // The document that Node is (empty when Node is not a document).
  explicit IXMLDOMDocument(const IXMLDOMNode& Node);
  static IXMLDOMDocument Create();

  // Replaces the content by the parsed text. Returns false on a parse error, after which the
  // document is empty and parseError describes the error. Handles of the old content stay
  // valid but no longer belong to the document's tree.
  bool loadXML(const std::string& Text);
  IXMLDOMParseError parseError() const;
  // Loading is synchronous, so a document is always completely parsed once loadXML returns
  // (whether it succeeded is loadXML's result and parseError's errorCode).
  bool parsed() const;

  // The top-level element; empty when there is none. Setting it replaces the old one.
  IXMLDOMElement documentElement() const;
  void documentElement(const IXMLDOMElement& Element);

  // New nodes of this document, without a parent. Names are validated (EDOMError otherwise);
  // a qualified name gives a node without namespace binding. Texts must be UTF-8.
  IXMLDOMElement createElement(const std::string& TagName);
  IXMLDOMText createTextNode(const std::string& Data);
  IXMLDOMComment createComment(const std::string& Data);
  IXMLDOMCDATASection createCDATASection(const std::string& Data);
  IXMLDOMProcessingInstruction createProcessingInstruction(const std::string& Target,
                                                           const std::string& Data);
  IXMLDOMDocumentFragment createDocumentFragment();
  // An attribute; "xmlns" and "xmlns:p" give namespace declarations.
  IXMLDOMAttribute createAttribute(const std::string& Name);
  // A reference to one of the five predefined entities (amp, lt, gt, quot, apos) or to an
  // undeclared entity, which has no expansion.
  IXMLDOMNode createEntityReference(const std::string& Name);
  // A node of the given type. With a non-empty NamespaceURI, an element or attribute is bound
  // to it: an element declares it on itself (the declaration is one of its attributes); an
  // attribute is declared on the element it is added to, when that element has no
  // declaration of the prefix in scope.
  IXMLDOMNode createNode(DOMNodeType Type, const std::string& Name,
                         const std::string& NamespaceURI);

  IXMLDOMNodeList getElementsByTagName(const std::string& Name) const;

  // Parse settings. preserveWhiteSpace is true for a new document; switched off, white-space-
  // only text nodes are dropped while loading (unless xml:space="preserve" is in scope).
  // async, validateOnParse and resolveExternals are kept for callers that set them: loading is
  // always synchronous, never validates and never resolves anything external.
  bool preserveWhiteSpace() const;
  void preserveWhiteSpace(bool Value);
  bool async() const;
  void async(bool Value);
  bool validateOnParse() const;
  void validateOnParse(bool Value);
  bool resolveExternals() const;
  void resolveExternals(bool Value);

  // Second-level properties: "ProhibitDTD" ("true"; "false" is refused, DTDs are never
  // processed), "MaxElementDepth" (default "10000"; "0" means unlimited),
  // "MaxElementAttributes" (attributes and namespace declarations of one element, default
  // "10000"; "0" means unlimited), "MaxXMLSize" (kilobytes, default "0" meaning unlimited).
  // Unknown names raise EDOMError.
  void setProperty(const std::string& Name, const std::string& Value);
  std::string getProperty(const std::string& Name) const;
};

// Gives the elements and attributes created by qualified name (or moved) since the last parse
// the namespace binding that parsing the document's xml text again would give them: the result
// is exactly that of Document.loadXML(Document.xml()), the same tree, names, namespaces and
// serialization, or false with the same parseError (and an empty document) where that text
// would not parse. The nodes are bound in place, so handles stay valid, unless the text round
// trip would change more than the bindings; then it is carried out itself. Only what changed
// since the last parse or bind is looked at, so a call after a few changes costs next to
// nothing whatever the size of the document.
bool BindNamespaces(IXMLDOMDocument& Document);

// The version of the XML library the DOM parses with, as it reports itself at run time
// ("2.9.14").
std::string XmlParserVersion();

}  // namespace kx
