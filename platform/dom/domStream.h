// Reading XML text as a stream of events (start tags, end tags, character data, comments,
// processing instructions) without building a tree, for documents too large to hold as one.
// The text is read by the same parser with the same rules and limits as
// IXMLDOMDocument::loadXML, so a text the stream reads completely is one the DOM would load.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// A namespace declaration of a start tag; Prefix is empty for the default namespace.
struct TXmlStreamNamespace {
  std::string_view Prefix;
  std::string_view URI;
};

// An attribute of a start tag with the namespace its prefix binds (empty for none); the value
// as the DOM would hold it.
struct TXmlStreamAttribute {
  std::string_view Prefix;
  std::string_view LocalName;
  std::string_view NamespaceURI;
  std::string_view Value;
};

// A start tag. The views are valid during the handler call only. TagEnd is the offset in the
// text of the tag's closing "/>" or ">".
struct TXmlStreamElement {
  std::string_view Prefix;
  std::string_view LocalName;
  std::string_view NamespaceURI;
  const std::vector<TXmlStreamNamespace>* Namespaces = nullptr;
  const std::vector<TXmlStreamAttribute>* Attributes = nullptr;
  std::size_t TagEnd = 0;
};

// Receives the events of ParseXmlStream in document order. Character data (text and CDATA
// sections) may come in several pieces.
class TXmlStreamHandler {
 public:
  virtual ~TXmlStreamHandler();
  virtual void StartElement(const TXmlStreamElement& Element) = 0;
  virtual void EndElement() = 0;
  virtual void Characters(std::string_view Text) = 0;
  virtual void Comment(std::string_view Text) = 0;
  virtual void ProcessingInstruction(std::string_view Target, std::string_view Data) = 0;
};

// Reads Text (UTF-8, an optional byte-order mark) and hands its events to Handler. True when
// the whole text was read; false when loadXML with its default settings would refuse it (a
// parse error, a document type declaration, too deep, too many attributes, a NUL byte), in
// which case the handler has seen only a part. An exception of the handler stops the reading
// and is raised again.
bool ParseXmlStream(const std::string& Text, TXmlStreamHandler& Handler);

// Whether IXMLDOMDocument::loadXML with its default settings would load Text: the same parser,
// rules and limits, without building the tree (a check of a large text that is not kept).
bool IsWellFormedXml(const std::string& Text);

}  // namespace kx
