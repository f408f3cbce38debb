// Stateless helpers over the XML DOM shared by the SOAP message, the XML security objects and
// the canonicalizer: child and attribute lookups, text, element creation, node removal and
// identity, same-document references and Id lookup, and the carriage-return marker scheme.
//
// Text crosses these helpers as UTF-8, the DOM's own form. Trimmed means that characters below
// code 33 (space and the control characters) are removed from both ends. Helpers that return a
// node return a new handle, empty when nothing is found. Failed DOM calls raise the DOM's
// EDOMError unchanged.
#pragma once

#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/text/kxUtils.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kx {

class TkxXmlSecurityConfig;

// The 14-character text that stands for a carriage-return character reference while a message
// is held in the DOM.
inline constexpr const char* CrMarker = "_6adfa1049e6e_";

// The namespace URI of namespace declarations.
inline constexpr const char* XmlnsNamespaceURI = "http://www.w3.org/2000/xmlns/";

// An attribute's namespace URI for the canonicalizer: the xmlns URI for a prefixed declaration
// ("xmlns:p") and, as the DOM reports it, for the default declaration ("xmlns"); otherwise the
// DOM's namespace URI (empty for an attribute without namespace).
std::string GetAttributeNamespaceURI(const IXMLDOMAttribute& Attribute);
// "xmlns" for the default-namespace declaration; otherwise the local name, which for a
// declaration "xmlns:p" is the declared prefix p.
std::string GetAttributeLocalName(const IXMLDOMAttribute& Attribute);
// The trimmed value of the node's first attribute (in DOM order) whose local name is LocalName;
// empty for an empty handle, a node without attributes or no match.
std::string GetAttributeValueByLocalName(const IXMLDOMNode& Node, const std::string& LocalName);

// The untrimmed value of the node's attribute with that local name in that namespace (bound by
// the parse), or nullopt when it has none.
std::optional<std::string> FindAttributeValueNS(const IXMLDOMNode& Node,
                                                const std::string& LocalName,
                                                const std::string& NamespaceURI);

// The untrimmed value of the element's attribute with that qualified name; empty when absent.
// Node must be an element.
std::string GetAttributeValue(const IXMLDOMNode& Element, const std::string& QualifiedName);
// Sets the attribute to a non-empty value; an empty value removes the attribute.
void SetAttributeValue(const IXMLDOMNode& Element, const std::string& QualifiedName,
                       const std::string& Value);
// Name="trimmed value", or "" when the trimmed value is empty. The value is not escaped.
std::string FormatAttribute(const std::string& Name, const std::string& Value);

// The first direct child (of any node type) whose local name is LocalName; empty for an empty
// handle or no match.
IXMLDOMNode FindChildElement(const IXMLDOMNode& Node, const std::string& LocalName);
// As FindChildElement, and the child's namespace URI must equal NamespaceURI.
IXMLDOMNode FindChildElementNS(const IXMLDOMNode& Node, const std::string& LocalName,
                               const std::string& NamespaceURI);
// The first child element whose attribute of local name AttributeLocalName has the value Value
// (as GetAttributeValueByLocalName reads it); other child kinds are passed over.
IXMLDOMNode FindChildByAttribute(const IXMLDOMNode& Node, const std::string& AttributeLocalName,
                                 const std::string& Value);

// The trimmed text content of the node and its descendants.
std::string GetNodeText(const IXMLDOMNode& Node);
// GetNodeText of FindChildElement(Node, LocalName); empty when there is no such child.
std::string GetChildText(const IXMLDOMNode& Node, const std::string& LocalName);
// Appends a text node with Text as the node's last child; nothing for an empty text.
void AppendText(const IXMLDOMNode& Node, const std::string& Text);
// Appends a new element named QualifiedName holding Text to Parent and returns it; creates
// nothing and returns an empty handle for an empty text.
IXMLDOMElement AddTextElement(const IXMLDOMNode& Parent, const std::string& QualifiedName,
                              const std::string& Text);
// Removes the node from its parent; nothing for an empty handle or a node without parent.
void RemoveNode(const IXMLDOMNode& Node);
// True when both handles refer to the same node; two empty handles are the same.
bool IsSameNode(const IXMLDOMNode& A, const IXMLDOMNode& B);

// A same-document reference without its leading "#"; other text unchanged.
std::string UriToId(const std::string& Uri);
// "#" and the Id; an empty Id stays empty.
std::string IdToUri(const std::string& Id);

// The value of the element's WS-Security utility Id attribute (local name Config.IdName()),
// untrimmed; empty when it has none. An attribute bound to a namespace counts when that is the
// utility namespace, under whatever prefix the sender chose ("wsu:Id", "ns0:Id"); one set by
// name since the last parse has no binding yet and counts when written with the configured
// utility prefix.
// @throws EDOMError for an empty handle or a node that is not an element.
std::string GetUtilityIdValue(const IXMLDOMNode& Element, const TkxXmlSecurityConfig& Config);

// Resolves a same-document reference ("#id", or the id alone) in the document of Node (or in
// Node when it is the document): the first element in document order whose utility Id (as
// GetUtilityIdValue recognises it) has that exact value, else the first whose unprefixed
// attribute Config.IdName() has it. One walk over the tree.
// @throws EkxSoapMessageError "Can not find the specified SOAP data" (-10) when neither exists
// or the id is empty after trimming; its context names the id (Id "Body").
IXMLDOMElement FindElementById(const IXMLDOMNode& Node, const std::string& Reference,
                               const TkxXmlSecurityConfig& Config);

// How many elements of the document of Node carry each Id value, over every kind of Id
// attribute: any attribute whose local name is Id, ID or IdName (wsu:Id, a plain Id), and
// xml:id. An element carrying one value twice (wsu:Id and Id) counts once. One walk over the
// tree, or none for a tree that is as parsed (the parse listed the candidates); a receiver uses
// it to refuse an Id that names more than one element.
std::unordered_map<std::string, int> CountIdValues(const IXMLDOMNode& Node,
                                                   const std::string& IdName);

// One Id-like attribute of an element, as ListIdAttributes finds it.
struct TkxIdAttribute {
  IXMLDOMElement Element;
  std::string Name;  // the attribute's qualified name as written: "wsu:Id", "Id", "xml:id"
  std::string Value;
};

// Every Id-like attribute of the document of Node, the kinds CountIdValues counts, in document
// order and, within an element, in attribute order. A tool lists them to show what references
// can name; CountIdValues tells which values a receiver refuses as ambiguous.
std::vector<TkxIdAttribute> ListIdAttributes(const IXMLDOMNode& Node, const std::string& IdName);

// Every element of the document of Node whose namespace URI is NamespaceURI and whose local
// name is one of LocalNames, in document order. One walk over the tree; a receiver uses it to
// find SOAP structure elements wherever a sender put them.
std::vector<IXMLDOMElement> FindElementsByNameNS(
    const IXMLDOMNode& Node, const std::string& NamespaceURI,
    std::initializer_list<std::string_view> LocalNames);

// The element's place as a path of local names from the document element
// ("/Envelope/Body/Order"), with a 1-based "[n]" after a name that several siblings share
// ("/Envelope/Body/Order[2]"). Empty for an empty handle or a node that is not an element.
std::string ElementPath(const IXMLDOMNode& Element);
// The same path of qualified names as written, each name counted among the siblings of the
// same qualified name ("/soap:Envelope/soap:Header/wsse:Security/wsu:Timestamp").
std::string QualifiedElementPath(const IXMLDOMNode& Element);

// Replaces each carriage-return character reference ("&#13;", "&#xd;", "&#x0d;", letters in
// any case) in character data and attribute values by CrMarker. Comments, CDATA sections and
// processing instructions are copied as they are: what looks like a reference there is
// literal text. Applied to message text before it is parsed; a text without a reference to
// replace comes back as a plain copy.
std::string HideCrReferences(const std::string& Text);
// Hides the carriage-return references of a text in place, as HideCrReferences does, for the
// lifetime of the object (a message text is parsed without being copied); Restore, or the
// destructor, puts the text back byte for byte. The text must not change in between.
class TkxHiddenCrReferences {
 public:
  explicit TkxHiddenCrReferences(std::string& Text);
  ~TkxHiddenCrReferences();
  TkxHiddenCrReferences(const TkxHiddenCrReferences&) = delete;
  TkxHiddenCrReferences& operator=(const TkxHiddenCrReferences&) = delete;
  void Restore() noexcept;

 private:
  std::string& FText;
  std::vector<size_t> FOffsets;  // where each marker stands in the hidden text
  std::string FReferences;       // the references as they were written, one after another
};
// Replaces every CrMarker by "&#xD;" (serialized message text).
std::string ShowCrReferences(const std::string& Text);
// The same, rewriting Text in place (the reference is shorter than the marker).
std::string ShowCrReferences(std::string&& Text);
// Replaces every CrMarker in canonical octets by the bytes of "&#xD;", leftmost first, without
// overlap.
TkxByteArray ShowCrReferenceBytes(const TkxByteArray& Bytes);
// The same, rewriting Bytes in place (the reference is shorter than the marker).
TkxByteArray ShowCrReferenceBytes(TkxByteArray&& Bytes);
// Replaces every CrMarker by a carriage-return character (Base64 values read from the DOM).
std::string CrMarkersToCr(const std::string& Text);

}  // namespace kx
