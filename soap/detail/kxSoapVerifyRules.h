// The receiver's structure and placement rules, shared by the DOM verification and the
// streaming one (which applies them to its tree of the envelope's Header).
#pragma once

#include <kxsoap/platform/dom/domXml.h>

#include <vector>

namespace kx::soapverify {

[[noreturn]] void FormatError();
bool IsElement(const IXMLDOMNode& Node, const char* LocalName);
// The element children of Node with that local name (and namespace, when given).
std::vector<IXMLDOMNode> ChildElements(const IXMLDOMNode& Node, const char* LocalName,
                                       const char* NamespaceURI = nullptr);

// The Envelope, its Header (empty when there is none) and its Body.
struct TSoapStructure {
  IXMLDOMNode Envelope;
  IXMLDOMNode Header;
  IXMLDOMNode Body;
};

// The SOAP structure of a received envelope; FormatError when it is not one.
TSoapStructure CheckSoapStructure(const IXMLDOMDocument& Document);
bool IsSecurityHeader(const IXMLDOMNode& Node);
// FormatError unless a signed element stands where the receiver processes signed content.
void CheckSignedElementPlace(const IXMLDOMNode& Element, const TSoapStructure& Soap,
                             const IXMLDOMNode& Security);

}  // namespace kx::soapverify
