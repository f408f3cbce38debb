// Serialization of DOM nodes (the xml property): libxml2's writer in UTF-8 without formatting,
// with the namespace declarations that a subtree written on its own needs, and namespace names
// escaped as attribute values are.
#include <kxsoap/platform/dom/detail/domImpl.h>

#include <libxml/xmlsave.h>

#include <string>
#include <vector>

namespace kx::domimpl {

namespace {

// Where libxml2's writer puts the text. The writer calls back from C, where no exception may
// pass: a failed append is a write error, raised as such once the writer has returned.
struct TTextSink {
  std::string& Out;
  bool OutOfMemory = false;
};

int WriteToString(void* Ctx, const char* Buffer, int Len) {
  auto* sink = static_cast<TTextSink*>(Ctx);
  try {
    sink->Out.append(Buffer, static_cast<std::size_t>(Len));
  } catch (...) {
    sink->OutOfMemory = true;
    return -1;
  }
  return Len;
}

// The tree is UTF-8 and is written as it is: no output encoding is named, so libxml2 does not
// pass every byte through its UTF-8 to UTF-8 converter, and text is escaped with libxml2's
// content escaping (the one it uses for a named encoding too) instead of its default, which
// would turn every non-ASCII character into a character reference.
void SaveTree(std::string& Out, xmlNodePtr Node) {
  TTextSink sink{Out};
  xmlSaveCtxtPtr save =
      xmlSaveToIO(WriteToString, nullptr, &sink, nullptr, XML_SAVE_AS_XML | XML_SAVE_NO_DECL);
  if (!save) Raise(rtl_err::OutOfMemory);
  xmlSaveSetEscape(save, nullptr);
  long rc = xmlSaveTree(save, Node);
  const bool closed = xmlSaveClose(save) >= 0;
  if (sink.OutOfMemory) Raise(rtl_err::OutOfMemory);
  if (!closed || rc < 0) Raise(dom_err::NotSerializable);
}

void AppendEscapedAttribute(std::string& Out, const std::string& Value) {
  for (char c : Value) {
    switch (c) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '"':
        Out += "&quot;";
        break;
      case '\r':
        Out += "&#13;";
        break;
      case '\n':
        Out += "&#10;";
        break;
      case '\t':
        Out += "&#9;";
        break;
      default:
        Out += c;
    }
  }
}

bool SamePrefix(const xmlChar* A, const xmlChar* B) noexcept {
  return (!A && !B) || (A && B && xmlStrEqual(A, B));
}

bool NeedsEscape(const xmlChar* Value) noexcept {
  for (const xmlChar* c = Value; c && *c; ++c)
    if (*c == '&' || *c == '<' || *c == '>' || *c == '"' || *c == '\r' || *c == '\n' || *c == '\t')
      return true;
  return false;
}

// Changes made to a subtree for the time of one serialization:
// - A namespace that an element or attribute uses but that no declaration in the written output
//   brings into scope (declared on an ancestor outside the subtree, or no longer declared where
//   the node now is) is declared on that element, and removed again afterwards. With DeclareOnTop
//   a prefixed namespace goes on the subtree's root element instead, once, when no declaration
//   of its prefix on the way down to the element stands in between; a later element that uses
//   the prefix for another name declares that one itself. The default namespace always goes on
//   the element: on the root it would also cover the elements in no namespace.
// - libxml2's writer puts a namespace name between quotes as it is, so a name holding "&", "<"
//   or a quote would give text that is not well-formed or means something else. Such names are
//   escaped as attribute values are, and the escaped text is what the writer sees until the
//   serialization ends.
class WriteFixup {
 public:
  WriteFixup(xmlNodePtr Root, bool DeclareOnTop)
      : FRoot(Root), FDeclareOnTop(DeclareOnTop && Root->type == XML_ELEMENT_NODE) {
    try {
      Run(Root);
      EscapeNames();
    } catch (...) {
      Restore();
      throw;
    }
  }
  ~WriteFixup() { Restore(); }
  WriteFixup(const WriteFixup&) = delete;
  WriteFixup& operator=(const WriteFixup&) = delete;

 private:
  xmlNodePtr const FRoot;
  const bool FDeclareOnTop;
  std::vector<xmlNsPtr> FScope;
  std::vector<xmlNsPtr> FOnTop;  // declarations added to the root for its descendants
  std::vector<std::size_t> FMarks;
  std::vector<std::pair<xmlNodePtr, xmlNsPtr>> FAdded;
  std::vector<xmlNsPtr> FEscaped;         // declarations whose name is shown escaped
  std::vector<const xmlChar*> FOriginal;  // their own names, put back afterwards
  std::vector<std::string> FTexts;        // the escaped names (sized once, never moved)

  void Need(xmlNodePtr El, xmlNsPtr Ns) {
    if (!Ns || (Ns->prefix && xmlStrEqual(Ns->prefix, X("xml")))) return;
    bool bound = false;  // a declaration of the prefix is in scope in the output
    for (auto it = FScope.rbegin(); it != FScope.rend() && !bound; ++it) {
      if (SamePrefix((*it)->prefix, Ns->prefix)) {
        if (*it == Ns || xmlStrEqual((*it)->href, Ns->href)) return;
        // Shadowed in the output by another binding of the prefix: when that binding is the
        // element's own, nothing can be added without changing the element.
        for (xmlNsPtr d = El->nsDef; d; d = d->next)
          if (d == *it) return;
        bound = true;
      }
    }
    if (!bound && FDeclareOnTop && Ns->prefix && El != FRoot) {
      // Nothing on the way down binds the prefix, so a declaration on the root reaches here.
      for (xmlNsPtr top : FOnTop) {
        if (!SamePrefix(top->prefix, Ns->prefix)) continue;
        if (xmlStrEqual(top->href, Ns->href)) return;
        Declare(El, Ns, true);
        return;
      }
      xmlNsPtr decl = Declare(FRoot, Ns, false);
      FOnTop.push_back(decl);
      if (NeedsEscape(decl->href)) FEscaped.push_back(decl);
      return;
    }
    Declare(El, Ns, true);
  }

  // Appends a declaration of Ns's prefix and name to El's, to be removed by Restore; InScope
  // puts it on the scope stack (El is the element being entered).
  xmlNsPtr Declare(xmlNodePtr El, xmlNsPtr Ns, bool InScope) {
    xmlNsPtr decl = NewNs(C(Ns->href), Ns->prefix ? C(Ns->prefix) : nullptr);
    try {
      FAdded.emplace_back(El, decl);  // recorded first: Restore frees it, linked or not
    } catch (...) {
      xmlFreeNs(decl);
      throw;
    }
    xmlNsPtr* tail = &El->nsDef;
    while (*tail) tail = &(*tail)->next;
    *tail = decl;
    if (InScope) FScope.push_back(decl);
    return decl;
  }

  void Enter(xmlNodePtr El) {
    FMarks.push_back(FScope.size());
    if (El->type != XML_ELEMENT_NODE) return;
    for (xmlNsPtr ns = El->nsDef; ns; ns = ns->next) FScope.push_back(ns);
    Need(El, El->ns);
    for (xmlAttrPtr a = El->properties; a; a = a->next) Need(El, a->ns);
    for (xmlNsPtr ns = El->nsDef; ns; ns = ns->next)
      if (NeedsEscape(ns->href)) FEscaped.push_back(ns);
  }

  void Leave() {
    FScope.resize(FMarks.back());
    FMarks.pop_back();
  }

  void Run(xmlNodePtr Root) {
    Enter(Root);
    xmlNodePtr cur = FirstChild(Root);
    while (cur) {
      if (cur->type == XML_ELEMENT_NODE) {
        Enter(cur);
        if (cur->children) {
          cur = cur->children;
          continue;
        }
        Leave();
      }
      while (cur != Root && !cur->next) {
        cur = cur->parent;
        if (cur != Root) Leave();
      }
      if (cur == Root) break;
      cur = cur->next;
    }
  }

  // Puts the tree back as it was: own names first, then the added declarations freed.
  void Restore() noexcept {
    for (std::size_t i = 0; i < FOriginal.size(); ++i) FEscaped[i]->href = FOriginal[i];
    FOriginal.clear();
    for (auto it = FAdded.rbegin(); it != FAdded.rend(); ++it) {
      for (xmlNsPtr* p = &it->first->nsDef; *p; p = &(*p)->next) {
        if (*p == it->second) {
          *p = it->second->next;
          break;
        }
      }
      it->second->next = nullptr;
      xmlFreeNs(it->second);
    }
    FAdded.clear();
  }

  // After the scan, so that the comparisons of names above see the names themselves. The
  // escaped text holds no double quote, so the writer puts it between double quotes unchanged.
  void EscapeNames() {
    FTexts.resize(FEscaped.size());
    FOriginal.reserve(FEscaped.size());
    for (std::size_t i = 0; i < FEscaped.size(); ++i) {
      AppendEscapedAttribute(FTexts[i], Str(FEscaped[i]->href));
      FOriginal.push_back(FEscaped[i]->href);
      FEscaped[i]->href = X(FTexts[i].c_str());
    }
  }
};

void SaveElement(std::string& Out, xmlNodePtr Node, bool DeclareOnTop) {
  WriteFixup fixup(Node, DeclareOnTop);
  SaveTree(Out, Node);
}

// The document element of a tree that is as parsed needs no fixup: the walk for one would
// visit every node of the document once more.
void SaveDocumentElement(const Store& St, std::string& Out, xmlNodePtr Node, bool DeclareOnTop) {
  if (St.WritesAsParsed())
    SaveTree(Out, Node);
  else
    SaveElement(Out, Node, DeclareOnTop);
}

}  // namespace

std::string Serialize(const Store& St, xmlNodePtr Node, bool DeclareOnTop) {
  std::string out;
  switch (Node->type) {
    case XML_DOCUMENT_NODE: {
      xmlDocPtr doc = reinterpret_cast<xmlDocPtr>(Node);
      // A large document's text is not grown (and copied) a dozen times on the way.
      out.reserve(St.TextSizeHint() + 1024);
      if (St.HadDeclaration()) {
        out += "<?xml version=\"";
        out += doc->version ? C(doc->version) : "1.0";
        out += '"';
        if (doc->standalone == 1)
          out += " standalone=\"yes\"";
        else if (doc->standalone == 0)
          out += " standalone=\"no\"";
        out += "?>\r\n";
      }
      for (xmlNodePtr c = Node->children; c; c = c->next) {
        if (c->type == XML_DTD_NODE) continue;
        if (c->type == XML_ELEMENT_NODE)
          SaveDocumentElement(St, out, c, false);  // a document is written as xml() writes it
        else
          SaveTree(out, c);
        out += "\r\n";
      }
      return out;
    }
    case XML_NAMESPACE_DECL:
    case XML_ATTRIBUTE_NODE: {
      out = QualifiedName(Node);
      out += "=\"";
      std::string v;
      AppendText(v, Node);
      AppendEscapedAttribute(out, v);
      out += '"';
      return out;
    }
    case XML_ELEMENT_NODE:
      if (Node->parent && Node->parent->type == XML_DOCUMENT_NODE)
        SaveDocumentElement(St, out, Node, DeclareOnTop);
      else
        SaveElement(out, Node, DeclareOnTop);
      return out;
    case XML_DOCUMENT_FRAG_NODE:
      SaveElement(out, Node, DeclareOnTop);
      return out;
    default:
      SaveTree(out, Node);
      return out;
  }
}

}  // namespace kx::domimpl
