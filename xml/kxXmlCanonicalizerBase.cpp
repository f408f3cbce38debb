// The canonical traversal and output routines.
//
// The traversal reads the libxml2 tree behind the DOM handles directly (through the DOM's
// bridge), with the meaning the DOM gives each node: an element's attributes are its namespace
// declarations followed by its other attributes, names are qualified names, and an attribute's
// value is the text of its children. Reading the tree this way keeps canonicalization free of
// per-node handles and strings; the octets are those the handle operations would give.
#include <kxsoap/xml/kxXmlCanonicalizerBase.h>

#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <libxml/tree.h>

#include <array>
#include <utility>

namespace kx {

namespace {

std::string_view View(const xmlChar* S) noexcept {
  return S ? std::string_view(reinterpret_cast<const char*>(S)) : std::string_view();
}

// Canonical escaping: per byte value the number of its replacement (0: written as it is).
// Bytes of multi-byte UTF-8 sequences have none, so UTF-8 text passes through unchanged.
constexpr std::string_view kReplacements[] = {"",       "&amp;", "&lt;",  "&gt;",
                                              "&quot;", "&#x9;", "&#xA;", "&#xD;"};
using EscapeTable = std::array<uint8_t, 256>;

constexpr EscapeTable MakeTable(std::string_view Escaped) {
  EscapeTable table{};
  for (char c : Escaped) {
    uint8_t r = 0;
    switch (c) {
      case '&':
        r = 1;
        break;
      case '<':
        r = 2;
        break;
      case '>':
        r = 3;
        break;
      case '"':
        r = 4;
        break;
      case '\t':
        r = 5;
        break;
      case '\n':
        r = 6;
        break;
      case '\r':
        r = 7;
        break;
      default:
        break;
    }
    table[static_cast<unsigned char>(c)] = r;
  }
  return table;
}

constexpr EscapeTable AttributeEscapes = MakeTable("&<\"\t\n\r");
constexpr EscapeTable TextEscapes = MakeTable("&<>\r");
constexpr EscapeTable CrEscapes = MakeTable("\r");

// Writes runs of plain bytes in one piece each, with the replacements between them.
void WriteEscaped(std::string_view Text, const EscapeTable& Table, TkxCanonicalOutput& Output) {
  const char* run = Text.data();
  const char* end = run + Text.size();
  for (const char* p = run; p != end; ++p) {
    const uint8_t r = Table[static_cast<unsigned char>(*p)];
    if (!r) continue;
    if (p != run) Output.Write(std::string_view(run, static_cast<std::size_t>(p - run)));
    Output.Write(kReplacements[r]);
    run = p + 1;
  }
  if (end != run) Output.Write(std::string_view(run, static_cast<std::size_t>(end - run)));
}

// The same for a null-terminated libxml2 string, measured while it is escaped (the tables give
// no replacement for the terminating zero).
void WriteEscaped(const xmlChar* Text, const EscapeTable& Table, TkxCanonicalOutput& Output) {
  if (!Text) return;
  const char* run = reinterpret_cast<const char*>(Text);
  const char* p = run;
  for (;; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const uint8_t r = Table[c];
    if (!r) {
      if (!c) break;
      continue;
    }
    if (p != run) Output.Write(std::string_view(run, static_cast<std::size_t>(p - run)));
    Output.Write(kReplacements[r]);
    run = p + 1;
  }
  if (p != run) Output.Write(std::string_view(run, static_cast<std::size_t>(p - run)));
}

// The element's qualified name as the DOM gives it: the bound prefix and the local name, or the
// name as created.
TkxCanonicalizerBase::TName ElementName(xmlNodePtr Element) {
  if (Element->ns && Element->ns->prefix) return {View(Element->ns->prefix), View(Element->name)};
  return {std::string_view(), View(Element->name)};
}

void WriteName(const TkxCanonicalizerBase::TName& Name, TkxCanonicalOutput& Output) {
  if (!Name.Prefix.empty()) {
    Output.Write(Name.Prefix);
    Output.Write(':');
  }
  Output.Write(Name.Local);
}

void WriteEndTag(const TkxCanonicalizerBase::TName& Name, TkxCanonicalOutput& Output) {
  Output.Write(std::string_view("</"));
  WriteName(Name, Output);
  Output.Write('>');
}

void WriteAttributeView(const TkxC14nAttribute& Attribute, TkxCanonicalOutput& Output) {
  Output.Write(' ');
  if (!Attribute.QPrefix.empty()) {
    Output.Write(Attribute.QPrefix);
    Output.Write(':');
  }
  Output.Write(Attribute.QLocal);
  Output.Write(std::string_view("=\""));
  WriteEscaped(Attribute.Value, AttributeEscapes, Output);
  Output.Write('"');
}

// A namespace declaration as an attribute: "xmlns:p" (local name p) or "xmlns".
TkxC14nAttribute NamespaceView(xmlNsPtr Ns, long Index) {
  TkxC14nAttribute view;
  if (Ns->prefix) {
    view.QPrefix = kxc14n::DefaultNamespaceKey;
    view.QLocal = View(Ns->prefix);
    view.Prefix = kxc14n::DefaultNamespaceKey;
    view.LocalName = view.QLocal;
  } else {
    view.QLocal = kxc14n::DefaultNamespaceKey;
    view.LocalName = kxc14n::DefaultNamespaceKey;
  }
  view.NamespaceURI = XmlnsNamespaceURI;
  view.Value = View(Ns->href);
  view.Index = Index;
  view.Declaration = true;
  return view;
}

}  // namespace

// ---- TkxCanonicalizerSpi, TkxCanonicalizerBase

TkxCanonicalizerSpi::~TkxCanonicalizerSpi() = default;

TkxCanonicalizerBase::TkxCanonicalizerBase(bool AIncludeComments)
    : FIncludeComments(AIncludeComments) {}

TkxCanonicalizerBase::~TkxCanonicalizerBase() = default;

void TkxCanonicalizerSpi::CanonicalizeTo(const IXMLDOMNode& Node, const std::string& PrefixList,
                                         TkxCanonicalSink& Sink) {
  const TkxByteArray octets = CanonicalizeWithPrefixes(Node, PrefixList);
  WriteChunked(Sink, reinterpret_cast<const char*>(octets.data()), octets.size(),
               TkxCanonicalizerBase::DefaultChunkSize);
}

TkxByteArray TkxCanonicalizerBase::CanonicalizeNode(const IXMLDOMNode& Node) {
  FOutput.SetSink(nullptr, 0);
  WriteNode(Node);
  return FOutput.ToBytes();
}

void TkxCanonicalizerBase::CanonicalizeNodeTo(const IXMLDOMNode& Node, TkxCanonicalSink& Sink) {
  // The output goes back to collecting on every way out, so a sink is never kept past its run.
  struct TDetach {
    TkxCanonicalOutput& Output;
    ~TDetach() { Output.SetSink(nullptr, 0); }
  } detach{FOutput};
  FOutput.SetSink(&Sink, FChunkSize);
  WriteNode(Node);
  FOutput.Flush();
}

void TkxCanonicalizerBase::WriteNode(const IXMLDOMNode& Node) {
  if (!Node) Raise(dom_err::EmptyHandle);
  // Every run gives the octets of its own node: nothing of an earlier run is kept.
  FOutput.Clear();
  FDocument = Node.nodeType() == NODE_DOCUMENT ? IXMLDOMDocument(Node) : Node.ownerDocument();
  xmlNodePtr start = LibxmlNode(Node);
  // The only handles without an xmlNode are namespace declarations, which are attributes.
  if (!start) Raise(c14n_err::IllegalNodeType);
  TkxNameSpaceSymbTable table;
  int position = dpBeforeDocumentElement;
  if (start->type == XML_ELEMENT_NODE) {
    CollectAncestorNamespaces(IXMLDOMElement(Node), table);
    position = dpInsideDocumentElement;
  }
  WriteSubtree(start, table, position);
}

// Iterative, with the open parent element and the pending sibling as its only state, so deep
// documents need no stack (the names of the open elements are kept for their end tags). The
// traversal never leaves Start.
void TkxCanonicalizerBase::WriteSubtree(_xmlNode* Start, TkxNameSpaceSymbTable& Table,
                                        int Position) {
  TkxCanonicalOutput& out = FOutput;
  FOpenNames.clear();
  xmlNodePtr current = Start;
  xmlNodePtr parent = nullptr;
  xmlNodePtr sibling = nullptr;
  for (;;) {
    switch (current->type) {
      case XML_ELEMENT_NODE: {
        Position = dpInsideDocumentElement;
        Table.EnterLevel();
        const TName name = ElementName(current);
        WriteStartTag(current, name, Table);
        if (current->children) {
          FOpenNames.push_back(name);
          parent = current;
          sibling = current->children;
        } else {
          WriteEndTag(name, out);
          Table.LeaveLevel();
          if (current == Start) return;
          if (parent) {
            sibling = current->next;
          } else {
            // A top-level element of a document or fragment: its following siblings (already
            // pending) come after the document element.
            Position = dpAfterDocumentElement;
          }
        }
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_ENTITY_REF_NODE:  // the text of its expansion
        WriteEscaped(current->content, TextEscapes, out);
        break;
      case XML_COMMENT_NODE:
        if (FIncludeComments) WriteComment(View(current->content), out, Position);
        break;
      case XML_PI_NODE:
        WriteProcessingInstruction(View(current->name), View(current->content), out, Position);
        break;
      case XML_DOCUMENT_NODE:
      case XML_HTML_DOCUMENT_NODE:
      case XML_DOCUMENT_FRAG_NODE:
        Table.EnterLevel();
        sibling = current->children;
        break;
      case XML_ATTRIBUTE_NODE:
      case XML_ENTITY_NODE:
      case XML_ENTITY_DECL:
      case XML_NOTATION_NODE:
        Raise(c14n_err::IllegalNodeType);
      default:  // document type and the rest: nothing
        break;
    }
    while (!sibling && parent) {
      WriteEndTag(FOpenNames.back(), out);
      FOpenNames.pop_back();
      Table.LeaveLevel();
      if (parent == Start) return;
      sibling = parent->next;
      parent = parent->parent;
      if (!parent || parent->type != XML_ELEMENT_NODE) {
        Position = dpAfterDocumentElement;
        parent = nullptr;
      }
    }
    if (!sibling) return;
    current = sibling;
    sibling = current->next;
  }
}

void TkxCanonicalizerBase::WriteStartTag(_xmlNode* Element, const TName& Name,
                                         TkxNameSpaceSymbTable& Table) {
  TkxCanonicalOutput& out = FOutput;
  out.Write('<');
  WriteName(Name, out);
  FAttributes.clear();
  if (!FKept.empty()) FKept.clear();
  SelectOutputAttributes(Element, Table, FAttributes);
  for (const TkxC14nAttribute& attribute : FAttributes) WriteAttributeView(attribute, out);
  out.Write('>');
}

void TkxCanonicalizerBase::ReadAttributes(_xmlNode* Element,
                                          std::vector<TkxC14nAttribute>& Attributes) {
  long index = 0;
  for (xmlNsPtr ns = Element->nsDef; ns; ns = ns->next)
    Attributes.push_back(NamespaceView(ns, index++));
  for (xmlAttrPtr a = Element->properties; a; a = a->next) {
    TkxC14nAttribute& view = Attributes.emplace_back();
    view.Index = index++;
    const std::string_view name = View(a->name);
    view.QLocal = name;
    if (a->ns) {
      view.QPrefix = View(a->ns->prefix);
      view.Prefix = view.QPrefix;
      view.LocalName = name;
      view.NamespaceURI = View(a->ns->href);
    } else {
      // Created by qualified name: no binding yet, the name is split as written.
      const std::size_t colon = name.find(':');
      if (colon == std::string_view::npos) {
        view.LocalName = name;
      } else {
        view.Prefix = name.substr(0, colon);
        view.LocalName = name.substr(colon + 1);
        if (view.Prefix == kxc14n::DefaultNamespaceKey) {
          view.NamespaceURI = XmlnsNamespaceURI;
          view.Declaration = true;
        }
      }
    }
    xmlNodePtr child = a->children;
    if (child && !child->next && child->type == XML_TEXT_NODE) {
      view.Value = View(child->content);  // the common case: one text child
    } else if (child) {
      std::string value;
      for (xmlNodePtr c = child; c; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_ENTITY_REF_NODE) value += View(c->content);
      view.Value = Keep(std::move(value));
    }
  }
}

IXMLDOMAttribute TkxCanonicalizerBase::AttributeHandle(_xmlNode* Element, long Index) const {
  IXMLDOMNamedNodeMap attributes;
  return AttributeHandle(Element, Index, attributes);
}

IXMLDOMAttribute TkxCanonicalizerBase::AttributeHandle(_xmlNode* Element, long Index,
                                                       IXMLDOMNamedNodeMap& Attributes) const {
  if (!Attributes) Attributes = IXMLDOMElement(LibxmlWrap(FDocument, Element)).attributes();
  return IXMLDOMAttribute(Attributes.item(Index));
}

TkxC14nAttribute TkxCanonicalizerBase::DeclarationView(const IXMLDOMAttribute& Declaration) {
  if (xmlNsPtr ns = LibxmlNs(Declaration)) return NamespaceView(ns, 0);
  // A declaration that the DOM keeps as a plain attribute: read it through the handle.
  TkxC14nAttribute view;
  view.QLocal = Keep(Declaration.name());
  view.Prefix = Keep(Declaration.prefix());
  view.LocalName = Keep(GetAttributeLocalName(Declaration));
  view.NamespaceURI = XmlnsNamespaceURI;
  view.Value = Keep(Declaration.value());
  view.Declaration = true;
  return view;
}

std::string_view TkxCanonicalizerBase::Keep(std::string Text) {
  FKept.push_front(std::move(Text));
  return FKept.front();
}

// ---- output routines

void TkxCanonicalizerBase::WriteAttribute(std::string_view Name, std::string_view Value,
                                          TkxCanonicalOutput& Output) {
  Output.Write(' ');
  TkxCanonicalizerUtfHelper::WriteUtf8(Name, Output);
  Output.Write(std::string_view("=\""));
  WriteEscaped(Value, AttributeEscapes, Output);
  Output.Write('"');
}

void TkxCanonicalizerBase::WriteText(std::string_view Text, TkxCanonicalOutput& Output) {
  WriteEscaped(Text, TextEscapes, Output);
}

void TkxCanonicalizerBase::WriteComment(std::string_view Data, TkxCanonicalOutput& Output,
                                        int Position) {
  if (Position == dpAfterDocumentElement) Output.Write('\n');
  Output.Write(std::string_view("<!--"));
  WriteEscaped(Data, CrEscapes, Output);
  Output.Write(std::string_view("-->"));
  if (Position == dpBeforeDocumentElement) Output.Write('\n');
}

void TkxCanonicalizerBase::WriteComment(const IXMLDOMNode& Comment, TkxCanonicalOutput& Output,
                                        int Position) {
  WriteComment(Comment.nodeValue(), Output, Position);
}

void TkxCanonicalizerBase::WriteProcessingInstruction(std::string_view Target,
                                                      std::string_view Data,
                                                      TkxCanonicalOutput& Output, int Position) {
  if (Position == dpAfterDocumentElement) Output.Write('\n');
  Output.Write(std::string_view("<?"));
  WriteEscaped(Target, CrEscapes, Output);
  if (!Data.empty()) {
    Output.Write(' ');
    WriteEscaped(Data, CrEscapes, Output);
  }
  Output.Write(std::string_view("?>"));
  if (Position == dpBeforeDocumentElement) Output.Write('\n');
}

void TkxCanonicalizerBase::WriteProcessingInstruction(const IXMLDOMNode& Node,
                                                      TkxCanonicalOutput& Output, int Position) {
  IXMLDOMProcessingInstruction pi(Node);
  if (!pi) Raise(dom_err::BadNodeType);
  WriteProcessingInstruction(pi.target(), pi.data(), Output, Position);
}

// ---- ancestors' bindings

namespace {

// The name a declaration binds (GetAttributeLocalName: the declared prefix, or "xmlns" for the
// default namespace) and its value, read from the tree.
struct TAncestorDeclaration {
  std::string_view Name;
  std::string_view Value;
};

// Reads the attribute at Attr as a namespace declaration with the meaning the DOM gives it:
// a declaration is an attribute whose prefix is "xmlns" or whose namespace is the xmlns
// namespace. False for other attributes. Value may be assembled in Storage.
bool ReadDeclaration(xmlAttrPtr Attr, std::string& Storage, TAncestorDeclaration& Out) {
  const std::string_view name = View(Attr->name);
  if (Attr->ns) {
    if (View(Attr->ns->prefix) != kxc14n::DefaultNamespaceKey &&
        View(Attr->ns->href) != XmlnsNamespaceURI)
      return false;
    Out.Name = name;
  } else {
    // Created by qualified name: no binding yet, the name is split as written.
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(0, colon) != kxc14n::DefaultNamespaceKey)
      return false;
    Out.Name = name.substr(colon + 1);
  }
  // The value is the text of the attribute's children.
  xmlNodePtr child = Attr->children;
  if (child && !child->next && child->type == XML_TEXT_NODE) {
    Out.Value = View(child->content);
    return true;
  }
  Storage.clear();
  for (xmlNodePtr c = child; c; c = c->next)
    if (c->type == XML_TEXT_NODE || c->type == XML_ENTITY_REF_NODE) Storage += View(c->content);
  Out.Value = Storage;
  return true;
}

// Records the declarations of one ancestor in DOM order (its namespace declarations, then the
// declarations the DOM keeps as plain attributes). The declaring attribute's handle is made only
// for a binding the table takes in.
void CollectElementNamespaces(const IXMLDOMNode& Ancestor, TkxNameSpaceSymbTable& Table) {
  xmlNodePtr element = LibxmlNode(Ancestor);
  IXMLDOMNamedNodeMap attributes;
  const auto declare = [&](long Index, const TAncestorDeclaration& Declaration) {
    if (Declaration.Name == kxc14n::XmlPrefix && Declaration.Value == kxc14n::XmlNamespace) return;
    // A binding already in force is not recorded again (as DeclarePrefix does), so its handle
    // is not needed.
    const TkxNameSpaceSymbEntry* old = Table.Symbols().Get(Declaration.Name);
    if (old && old->Uri() == Declaration.Value) return;
    if (!attributes) attributes = Ancestor.attributes();
    Table.DeclarePrefix(Declaration.Name, Declaration.Value,
                        IXMLDOMAttribute(attributes.item(Index)));
  };
  long index = 0;
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next, ++index)
    declare(index, {ns->prefix ? View(ns->prefix) : kxc14n::DefaultNamespaceKey, View(ns->href)});
  std::string storage;
  TAncestorDeclaration declaration;
  for (xmlAttrPtr a = element->properties; a; a = a->next, ++index)
    if (ReadDeclaration(a, storage, declaration)) declare(index, declaration);
}

}  // namespace

void CollectAncestorNamespaces(const IXMLDOMElement& Element, TkxNameSpaceSymbTable& Table) {
  IXMLDOMNode parent = Element.parentNode();
  if (!parent || parent.nodeType() != NODE_ELEMENT) return;
  std::vector<IXMLDOMNode> ancestors;
  for (IXMLDOMNode n = parent; n && n.nodeType() == NODE_ELEMENT; n = n.parentNode())
    ancestors.push_back(n);
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
    CollectElementNamespaces(*it, Table);
  IXMLDOMAttribute inherited = Table.FindUnrenderedDeclaration(kxc14n::DefaultNamespaceKey);
  if (inherited && inherited.value().empty())
    Table.DeclareAndRenderPrefix(kxc14n::DefaultNamespaceKey, std::string_view(),
                                 IXMLDOMAttribute());
}

}  // namespace kx
