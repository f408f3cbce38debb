// The canonicalizer interface, the iterative traversal that turns a DOM subtree into canonical
// octets, and the output routines with the canonical escaping of attributes, text, comments and
// processing instructions.
#pragma once

#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/text/kxUtils.h>
#include <kxsoap/xml/kxXmlCanonicalizerUtils.h>

#include <cstddef>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace kx {

// A canonicalization algorithm: its URI, whether it keeps comments, and the canonical octets of
// a node (document, document fragment, element, or a single text, comment or processing
// instruction). The node's namespace information must be the one parsing gives.
class TkxCanonicalizerSpi {
 public:
  virtual ~TkxCanonicalizerSpi();

  virtual std::string AlgorithmURI() const = 0;
  virtual bool IncludesComments() const = 0;
  // @throws EkxXmlCanonicalizeError, EDOMError
  virtual TkxByteArray Canonicalize(const IXMLDOMNode& Node) = 0;
  // As Canonicalize, with an InclusiveNamespaces prefix list (prefixes separated by white space,
  // "#default" for the default namespace).
  virtual TkxByteArray CanonicalizeWithPrefixes(const IXMLDOMNode& Node,
                                                const std::string& PrefixList) = 0;
  // The octets of CanonicalizeWithPrefixes written to Sink as they are produced, in pieces of
  // at most 64 KB, so that no whole copy is made. This default writes the whole result in such
  // pieces; the traversal's canonicalizers stream.
  virtual void CanonicalizeTo(const IXMLDOMNode& Node, const std::string& PrefixList,
                              TkxCanonicalSink& Sink);
};

// The document position that decides the line feeds around top-level comments and processing
// instructions.
enum : int {
  dpBeforeDocumentElement = -1,
  dpInsideDocumentElement = 0,
  dpAfterDocumentElement = 1
};

// The traversal shared by canonicalizers: elements with the attributes a subclass selects,
// character data, comments (when included) and processing instructions, written into Output.
// An instance serves one canonicalization: Output accumulates, so make a new instance per run.
// The same traversal either collects the whole output (Canonicalize) or hands it to a sink in
// bounded pieces as it goes (CanonicalizeTo); the octets are the same.
class TkxCanonicalizerBase : public TkxCanonicalizerSpi {
 public:
  explicit TkxCanonicalizerBase(bool AIncludeComments);
  ~TkxCanonicalizerBase() override;
  TkxCanonicalizerBase(const TkxCanonicalizerBase&) = delete;
  TkxCanonicalizerBase& operator=(const TkxCanonicalizerBase&) = delete;

  TkxCanonicalOutput& Output() { return FOutput; }

  // The largest piece CanonicalizeTo hands its sink (at least 1; 64 KB unless set).
  static constexpr std::size_t DefaultChunkSize = 64 * 1024;
  std::size_t ChunkSize() const noexcept { return FChunkSize; }
  void SetChunkSize(std::size_t Value) noexcept { FChunkSize = Value ? Value : 1; }

  // An element's qualified name: Prefix ":" Local, or Local alone.
  struct TName {
    std::string_view Prefix;
    std::string_view Local;
  };

  // Output routines. Attribute: a space, Name, '=', the value in double quotes with '&', '<',
  // '"', tab, line feed and carriage return escaped. Text: '&', '<', '>' and carriage return
  // escaped. Comment and processing instruction: carriage return escaped; Position 1 puts a line
  // feed before, -1 one after.
  static void WriteAttribute(std::string_view Name, std::string_view Value,
                             TkxCanonicalOutput& Output);
  static void WriteText(std::string_view Text, TkxCanonicalOutput& Output);
  static void WriteComment(std::string_view Data, TkxCanonicalOutput& Output, int Position);
  static void WriteComment(const IXMLDOMNode& Comment, TkxCanonicalOutput& Output, int Position);
  static void WriteProcessingInstruction(std::string_view Target, std::string_view Data,
                                         TkxCanonicalOutput& Output, int Position);
  static void WriteProcessingInstruction(const IXMLDOMNode& Node, TkxCanonicalOutput& Output,
                                         int Position);

 protected:
  // The base canonicalization of Node: a new symbol table, the ancestors' bindings when Node is
  // an element, the traversal; returns every octet of Output.
  TkxByteArray CanonicalizeNode(const IXMLDOMNode& Node);
  // The same canonicalization written to Sink through the bounded buffer (ChunkSize), flushed at
  // the end; nothing is kept once it returns.
  void CanonicalizeNodeTo(const IXMLDOMNode& Node, TkxCanonicalSink& Sink);

  // Fills Result (empty on entry) with the attribute nodes to write on Element, in output order
  // (namespace declarations included), recording the element's declarations in Table.
  virtual void SelectOutputAttributes(_xmlNode* Element, TkxNameSpaceSymbTable& Table,
                                      std::vector<TkxC14nAttribute>& Result) = 0;

  // Helpers for SelectOutputAttributes. Appends the element's declarations and attributes in DOM
  // order (declarations first); the views stay valid while the element is written.
  void ReadAttributes(_xmlNode* Element, std::vector<TkxC14nAttribute>& Attributes);
  // The DOM handle of the element's attribute at Index (DOM order).
  IXMLDOMAttribute AttributeHandle(_xmlNode* Element, long Index) const;
  // The same through the element's attribute map, which is made on first use (an empty map)
  // and kept by the caller for the element's other attributes.
  IXMLDOMAttribute AttributeHandle(_xmlNode* Element, long Index,
                                   IXMLDOMNamedNodeMap& Attributes) const;
  // The view of a declaring attribute taken from the symbol table.
  TkxC14nAttribute DeclarationView(const IXMLDOMAttribute& Declaration);

  bool FIncludeComments;

 private:
  // The traversal of Node into FOutput, whatever its mode.
  void WriteNode(const IXMLDOMNode& Node);
  void WriteSubtree(_xmlNode* Start, TkxNameSpaceSymbTable& Table, int Position);
  void WriteStartTag(_xmlNode* Element, const TName& Name, TkxNameSpaceSymbTable& Table);
  std::string_view Keep(std::string Text);

  TkxCanonicalOutput FOutput;
  std::size_t FChunkSize = DefaultChunkSize;
  IXMLDOMDocument FDocument;                  // the document of the run's node
  std::vector<TkxC14nAttribute> FAttributes;  // reused for every element
  std::vector<TName> FOpenNames;              // the open elements, innermost last
  // Values assembled for the element being written (a list keeps them in place as it grows,
  // and costs nothing while empty, as it mostly is).
  std::forward_list<std::string> FKept;
};

// Records the namespace declarations of Element's ancestors (outermost first) in Table, the
// bindings in scope where Element's output starts. An inherited empty default namespace counts
// as written.
void CollectAncestorNamespaces(const IXMLDOMElement& Element, TkxNameSpaceSymbTable& Table);

}  // namespace kx
