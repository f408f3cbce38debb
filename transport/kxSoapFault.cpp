// Reading the SOAP Fault of a received envelope through the DOM.
#include <kxsoap/transport/kxSoapFault.h>

#include <kxsoap/platform/dom/domXml.h>

namespace kx {

namespace {

// The first element child of Parent named Name in namespace Ns ("" for unqualified children);
// none of a missing parent, so that a fault without some of its parts reads as far as it goes.
IXMLDOMNode Child(const IXMLDOMNode& Parent, const std::string& Name, const std::string& Ns) {
  if (!Parent) return {};
  for (IXMLDOMNode n = Parent.firstChild(); n; n = n.nextSibling()) {
    if (n.nodeType() == NODE_ELEMENT && n.baseName() == Name && n.namespaceURI() == Ns) return n;
  }
  return {};
}

IXMLDOMNode FirstElement(const IXMLDOMNode& Parent) {
  if (!Parent) return {};
  for (IXMLDOMNode n = Parent.firstChild(); n; n = n.nextSibling()) {
    if (n.nodeType() == NODE_ELEMENT) return n;
  }
  return {};
}

std::string TextOf(const IXMLDOMNode& Node) { return Node ? Node.text() : std::string(); }

// The content of an element as XML text: its child nodes serialized one after the other.
std::string InnerXml(const IXMLDOMNode& Node) {
  std::string xml;
  if (!Node) return xml;
  for (IXMLDOMNode n = Node.firstChild(); n; n = n.nextSibling()) xml += n.xml();
  return xml;
}

}  // namespace

bool TkxSoapFault::Read(const std::string& EnvelopeText) {
  *this = TkxSoapFault();
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  if (!doc.loadXML(EnvelopeText)) return false;
  IXMLDOMElement envelope = doc.documentElement();
  if (!envelope || envelope.baseName() != "Envelope") return false;
  const std::string ns = envelope.namespaceURI();
  TkxSoapVersion version;
  if (ns == SoapEnvelopeNamespaces[svSoap1_1]) {
    version = svSoap1_1;
  } else if (ns == SoapEnvelopeNamespaces[svSoap1_2]) {
    version = svSoap1_2;
  } else {
    return false;
  }
  IXMLDOMNode fault = FirstElement(Child(envelope, "Body", ns));
  if (!fault || fault.baseName() != "Fault" || fault.namespaceURI() != ns) return false;
  Present = true;
  Version = version;
  if (version == svSoap1_1) {
    // The SOAP 1.1 fault's children are unqualified.
    Code = TextOf(Child(fault, "faultcode", ""));
    Reason = TextOf(Child(fault, "faultstring", ""));
    Role = TextOf(Child(fault, "faultactor", ""));
    Detail = InnerXml(Child(fault, "detail", ""));
    return true;
  }
  IXMLDOMNode code = Child(fault, "Code", ns);
  Code = TextOf(Child(code, "Value", ns));
  for (IXMLDOMNode sub = Child(code, "Subcode", ns); sub; sub = Child(sub, "Subcode", ns))
    Subcodes.push_back(TextOf(Child(sub, "Value", ns)));
  IXMLDOMNode text = Child(Child(fault, "Reason", ns), "Text", ns);
  Reason = TextOf(text);
  if (text) ReasonLang = IXMLDOMElement(text).getAttribute("xml:lang");
  Node = TextOf(Child(fault, "Node", ns));
  Role = TextOf(Child(fault, "Role", ns));
  Detail = InnerXml(Child(fault, "Detail", ns));
  return true;
}

}  // namespace kx
