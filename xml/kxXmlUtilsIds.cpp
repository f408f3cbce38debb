// Walks of kxXmlUtils over a whole document: the WS-Security utility Id of an element, the
// lookup of an element by its Id value, the Id count and list, and elements by qualified name.
//
// They read the libxml2 tree behind the DOM directly: the lookup visits every element of a
// message, and one walk over the nodes with no handles, snapshots or copies keeps it cheap.
#include <kxsoap/xml/kxXmlUtils.h>

#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <libxml/tree.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace kx {

namespace {

std::string_view View(const xmlChar* S) {
  return S ? std::string_view(reinterpret_cast<const char*>(S)) : std::string_view();
}

// The names an Id attribute may carry. Utility Ids are recognised in two ways: an attribute
// bound to a namespace is one when the namespace is the utility namespace and its local name
// is IdName, whatever prefix the sender chose; an attribute set by name since the last parse
// is bound to no namespace yet and is one when it is written as Prefixed ("wsu:Id").
struct TIdNames {
  std::string_view IdName;
  std::string Prefixed;

  explicit TIdNames(const TkxXmlSecurityConfig& Config)
      : IdName(Config.IdName()),
        Prefixed(QualifiedName(Config.Namespaces().GetPrefix(kxns::WsseUtility), Config.IdName())) {
  }

  bool IsUtilityId(const xmlAttr* A) const {
    if (A->ns) return View(A->name) == IdName && View(A->ns->href) == kxns::WsseUtility;
    return View(A->name) == Prefixed;
  }

  // IdName itself, compared with the qualified name as the DOM's getAttribute does.
  bool IsPlainId(const xmlAttr* A) const {
    const std::string_view local = View(A->name);
    if (!A->ns || !A->ns->prefix) return local == IdName;
    const std::string_view prefix = View(A->ns->prefix);
    return IdName.size() == prefix.size() + 1 + local.size() && IdName.starts_with(prefix) &&
           IdName[prefix.size()] == ':' && IdName.ends_with(local);
  }
};

// True when the attribute's value (its text and entity-reference children, as the DOM reads
// it) equals Value, compared piece by piece without building the value.
bool ValueEquals(const xmlAttr* A, std::string_view Value) {
  for (const xmlNode* c = A->children; c; c = c->next) {
    if ((c->type != XML_TEXT_NODE && c->type != XML_ENTITY_REF_NODE) || !c->content) continue;
    const std::string_view piece = View(c->content);
    if (Value.substr(0, piece.size()) != piece) return false;
    Value.remove_prefix(piece.size());
  }
  return Value.empty();
}

std::string ValueOf(const xmlAttr* A) {
  std::string value;
  for (const xmlNode* c = A->children; c; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_ENTITY_REF_NODE) && c->content)
      value += View(c->content);
  }
  return value;
}

// The node after N in document order below Root, descending into elements only (never into
// the content behind an entity reference); nullptr after the last one.
xmlNodePtr NextInDocumentOrder(xmlNodePtr N, xmlNodePtr Root) {
  if (N->type == XML_ELEMENT_NODE && N->children) return N->children;
  while (N && N != Root && !N->next) N = N->parent;
  return N && N != Root ? N->next : nullptr;
}

// Whether an attribute is one of every kind of Id a receiver counts: local name Id, ID or IdName
// (wsu:Id, a plain Id), and xml:id.
bool IsIdLikeAttribute(const xmlAttr* A, std::string_view IdName) {
  const std::string_view local = View(A->name);
  if (local == "Id" || local == "ID" || (!IdName.empty() && local == IdName)) return true;
  return local == "id" && A->ns && A->ns->prefix && View(A->ns->prefix) == "xml";
}

IXMLDOMDocument DocumentOf(const IXMLDOMNode& Node) {
  if (!Node) return IXMLDOMDocument();
  if (Node.nodeType() == NODE_DOCUMENT) return IXMLDOMDocument(Node);
  return Node.ownerDocument();
}

}  // namespace

std::string GetUtilityIdValue(const IXMLDOMNode& Element, const TkxXmlSecurityConfig& Config) {
  if (!Element) Raise(dom_err::EmptyHandle);
  if (Element.nodeType() != NODE_ELEMENT) Raise(dom_err::BadNodeType);
  if (Config.IdName().empty()) return std::string();
  const TIdNames names(Config);
  for (const xmlAttr* a = LibxmlNode(Element)->properties; a; a = a->next) {
    if (names.IsUtilityId(a)) return ValueOf(a);
  }
  return std::string();
}

// One walk in document order: the first element with a utility Id of that value is the
// answer at once; the first with the plain Id of that value is kept for when no utility Id
// matches anywhere, which gives the preference of a search for the utility Id over the whole
// document before one for the plain Id.
IXMLDOMElement FindElementById(const IXMLDOMNode& Node, const std::string& Reference,
                               const TkxXmlSecurityConfig& Config) {
  const std::string id = Trim(UriToId(Reference));
  IXMLDOMDocument document = DocumentOf(Node);
  if (!id.empty() && !Config.IdName().empty() && document) {
    const TIdNames names(Config);
    xmlNodePtr root = reinterpret_cast<xmlNodePtr>(LibxmlDoc(document));
    xmlNodePtr plain = nullptr;
    for (xmlNodePtr n = root->children; n; n = NextInDocumentOrder(n, root)) {
      if (n->type != XML_ELEMENT_NODE) continue;
      for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (names.IsUtilityId(a)) {
          // A literal comparison: the value is never read as query syntax.
          if (ValueEquals(a, id)) return IXMLDOMElement(LibxmlWrap(document, n));
        } else if (!plain && names.IsPlainId(a) && ValueEquals(a, id)) {
          plain = n;
        }
      }
    }
    if (plain) return IXMLDOMElement(LibxmlWrap(document, plain));
  }
  RaiseWithContext(soap_err::DataNotFound, "Id \"" + id + "\"");
}

std::unordered_map<std::string, int> CountIdValues(const IXMLDOMNode& Node,
                                                   const std::string& IdName) {
  std::unordered_map<std::string, int> counts;
  IXMLDOMDocument document = DocumentOf(Node);
  if (!document) return counts;
  const std::string_view idName(IdName);
  std::vector<std::string> values;  // of one element: the same value twice counts once
  auto count = [&](const xmlNode* Element) {
    values.clear();
    for (const xmlAttr* a = Element->properties; a; a = a->next) {
      if (!IsIdLikeAttribute(a, idName)) continue;
      std::string value = ValueOf(a);
      if (std::find(values.begin(), values.end(), value) != values.end()) continue;
      ++counts[value];
      values.push_back(std::move(value));
    }
  };
  // A tree as parsed lists the elements with an Id-like attribute; every name counted here is
  // one of those, unless IdName is another name a parsed attribute can carry (one without a
  // colon).
  const bool listed =
      idName.empty() || LibxmlListsIdName(idName) || idName.find(':') != std::string_view::npos;
  if (const std::vector<xmlNodePtr>* elements =
          listed ? LibxmlParsedIdElements(document) : nullptr) {
    for (const xmlNode* element : *elements) count(element);
    return counts;
  }
  xmlNodePtr root = reinterpret_cast<xmlNodePtr>(LibxmlDoc(document));
  for (xmlNodePtr n = root->children; n; n = NextInDocumentOrder(n, root))
    if (n->type == XML_ELEMENT_NODE) count(n);
  return counts;
}

std::vector<TkxIdAttribute> ListIdAttributes(const IXMLDOMNode& Node, const std::string& IdName) {
  std::vector<TkxIdAttribute> found;
  IXMLDOMDocument document = DocumentOf(Node);
  if (!document) return found;
  xmlNodePtr root = reinterpret_cast<xmlNodePtr>(LibxmlDoc(document));
  for (xmlNodePtr n = root->children; n; n = NextInDocumentOrder(n, root)) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      if (!IsIdLikeAttribute(a, IdName)) continue;
      std::string name(View(a->name));
      if (a->ns && a->ns->prefix) name = std::string(View(a->ns->prefix)) + ":" + name;
      found.push_back({IXMLDOMElement(LibxmlWrap(document, n)), std::move(name), ValueOf(a)});
    }
  }
  return found;
}

std::vector<IXMLDOMElement> FindElementsByNameNS(
    const IXMLDOMNode& Node, const std::string& NamespaceURI,
    std::initializer_list<std::string_view> LocalNames) {
  std::vector<IXMLDOMElement> found;
  IXMLDOMDocument document = DocumentOf(Node);
  if (!document) return found;
  xmlNodePtr root = reinterpret_cast<xmlNodePtr>(LibxmlDoc(document));
  for (xmlNodePtr n = root->children; n; n = NextInDocumentOrder(n, root)) {
    if (n->type != XML_ELEMENT_NODE || !n->ns || View(n->ns->href) != NamespaceURI) continue;
    const std::string_view local = View(n->name);
    if (std::find(LocalNames.begin(), LocalNames.end(), local) != LocalNames.end())
      found.emplace_back(LibxmlWrap(document, n));
  }
  return found;
}

}  // namespace kx
