// DOM helpers, Id lookup and the carriage-return marker scheme.
#include "kxXmlUtils.h"

#include "kxSoapUtils.h"
#include "kxXmlSecurityConfig.h"
#include "rtlSysUtils.h"

#include <cstring>

namespace kx {

namespace {

constexpr const char* CrReference = "&#xD;";

// The element interface of a node. An empty handle stays empty (the DOM then raises its
// empty-handle error on use); a node of another type is refused here.
IXMLDOMElement AsElement(const IXMLDOMNode& Node) {
  if (Node && Node.nodeType() != NODE_ELEMENT)
    throw EDOMError(dommsg::BadNodeType, domerr::InvalidArg);
  return IXMLDOMElement(Node);
}

char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// The length of a carriage-return character reference at Pos ("&#13;", "&#xd;" or "&#x0d;",
// letters in any case), or 0 when there is none.
size_t CrReferenceLength(const std::string& Text, size_t Pos) {
  auto at = [&](size_t i) { return Pos + i < Text.size() ? Text[Pos + i] : '\0'; };
  if (at(0) != '&' || at(1) != '#') return 0;
  if (at(2) == '1' && at(3) == '3' && at(4) == ';') return 5;
  if (LowerAscii(at(2)) != 'x') return 0;
  if (LowerAscii(at(3)) == 'd' && at(4) == ';') return 5;
  if (at(3) == '0' && LowerAscii(at(4)) == 'd' && at(5) == ';') return 6;
  return 0;
}

// The end (one past the closing delimiter) of a comment, CDATA section or processing
// instruction that starts at Pos, or npos when none starts there. An unclosed one runs to the
// end of the text.
size_t LiteralSectionEnd(const std::string& Text, size_t Pos) {
  struct Section {
    const char* Open;
    const char* Close;
  };
  static constexpr Section sections[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (const Section& s : sections) {
    size_t openLen = std::strlen(s.Open);
    if (Text.compare(Pos, openLen, s.Open) != 0) continue;
    size_t close = Text.find(s.Close, Pos + openLen);
    return close == std::string::npos ? Text.size() : close + std::strlen(s.Close);
  }
  return std::string::npos;
}

IXMLDOMDocument DocumentOf(const IXMLDOMNode& Node) {
  if (!Node) return IXMLDOMDocument();
  if (Node.nodeType() == NODE_DOCUMENT) return IXMLDOMDocument(Node);
  return Node.ownerDocument();
}

}  // namespace

// ---- attributes

std::string GetAttributeNamespaceURI(const IXMLDOMAttribute& Attribute) {
  if (Attribute.prefix() == "xmlns") return XmlnsNamespaceURI;
  return Attribute.namespaceURI();
}

std::string GetAttributeLocalName(const IXMLDOMAttribute& Attribute) {
  if (Attribute.name() == "xmlns") return "xmlns";
  return Attribute.baseName();
}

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

std::string GetAttributeValue(const IXMLDOMNode& Element, const std::string& QualifiedName) {
  return AsElement(Element).getAttribute(QualifiedName);
}

void SetAttributeValue(const IXMLDOMNode& Element, const std::string& QualifiedName,
                       const std::string& Value) {
  IXMLDOMElement element = AsElement(Element);
  if (Value.empty())
    element.removeAttribute(QualifiedName);
  else
    element.setAttribute(QualifiedName, Value);
}

std::string FormatAttribute(const std::string& Name, const std::string& Value) {
  std::string trimmed = Trim(Value);
  if (trimmed.empty()) return std::string();
  return Name + "=\"" + trimmed + "\"";
}

// ---- children

IXMLDOMNode FindChildElement(const IXMLDOMNode& Node, const std::string& LocalName) {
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
    if (GetAttributeValueByLocalName(child, AttributeLocalName) == Value) return child;
  }
  return IXMLDOMNode();
}

// ---- text and element creation

std::string GetNodeText(const IXMLDOMNode& Node) { return Trim(Node.text()); }

std::string GetChildText(const IXMLDOMNode& Node, const std::string& LocalName) {
  IXMLDOMNode child = FindChildElement(Node, LocalName);
  return child ? GetNodeText(child) : std::string();
}

void AppendText(const IXMLDOMNode& Node, const std::string& Text) {
  if (Text.empty()) return;
  IXMLDOMNode target = Node;
  target.appendChild(Node.ownerDocument().createTextNode(Text));
}

IXMLDOMElement AddTextElement(const IXMLDOMNode& Parent, const std::string& QualifiedName,
                              const std::string& Text) {
  if (Text.empty()) return IXMLDOMElement();
  IXMLDOMNode parent = Parent;
  IXMLDOMElement element = Parent.ownerDocument().createElement(QualifiedName);
  parent.appendChild(element);
  AppendText(element, Text);
  return element;
}

void RemoveNode(const IXMLDOMNode& Node) {
  if (!Node) return;
  if (IXMLDOMNode parent = Node.parentNode()) parent.removeChild(Node);
}

bool IsSameNode(const IXMLDOMNode& A, const IXMLDOMNode& B) {
  if (!A || !B) return !A && !B;
  return A == B;
}

// ---- references and Id lookup

std::string UriToId(const std::string& Uri) {
  return !Uri.empty() && Uri[0] == '#' ? Uri.substr(1) : Uri;
}

std::string IdToUri(const std::string& Id) { return Id.empty() ? std::string() : "#" + Id; }

IXMLDOMElement FindElementById(const IXMLDOMNode& Node, const std::string& Reference,
                               const TkxXmlSecurityConfig& Config) {
  const std::string id = Trim(UriToId(Reference));
  const std::string& idName = Config.IdName();
  IXMLDOMDocument document = DocumentOf(Node);
  if (!id.empty() && !idName.empty() && document) {
    const std::string prefixed =
        QualifiedName(Config.Namespaces().GetPrefix(kxns::WsseUtility), idName);
    // One snapshot of all elements in document order serves both searches.
    IXMLDOMNodeList elements = document.getElementsByTagName("*");
    const long count = elements.length();
    auto search = [&](const std::string& name) -> IXMLDOMElement {
      for (long i = 0; i < count; ++i) {
        IXMLDOMElement element(elements.item(i));
        // A literal comparison: the value is never read as query syntax.
        if (element.getAttribute(name) == id) return element;
      }
      return IXMLDOMElement();
    };
    if (IXMLDOMElement found = search(prefixed)) return found;
    if (prefixed != idName) {
      if (IXMLDOMElement found = search(idName)) return found;
    }
  }
  RaiseSoapError(kxsoapmsg::DataNotFound, kxsoapmsg::DataNotFoundCode);
}

// ---- carriage-return markers

std::string HideCrReferences(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t special = Text.find_first_of("<&", pos);
    if (special == std::string::npos) special = Text.size();
    out.append(Text, pos, special - pos);
    pos = special;
    if (pos >= Text.size()) break;
    if (Text[pos] == '<') {
      size_t end = LiteralSectionEnd(Text, pos);
      if (end == std::string::npos) end = pos + 1;
      out.append(Text, pos, end - pos);
      pos = end;
    } else if (size_t length = CrReferenceLength(Text, pos)) {
      out += CrMarker;
      pos += length;
    } else {
      out += '&';
      ++pos;
    }
  }
  return out;
}

std::string ShowCrReferences(const std::string& Text) {
  return ReplaceAll(Text, CrMarker, CrReference);
}

TkxByteArray ShowCrReferenceBytes(const TkxByteArray& Bytes) {
  static const TkxByteArray marker(CrMarker, CrMarker + std::strlen(CrMarker));
  static const TkxByteArray reference(CrReference, CrReference + std::strlen(CrReference));
  return ReplaceBytes(Bytes, marker, reference);
}

std::string CrMarkersToCr(const std::string& Text) { return ReplaceAll(Text, CrMarker, "\r"); }

}  // namespace kx
