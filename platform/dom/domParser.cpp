// Loading XML text into a tree: libxml2's parser with the document type declaration refused
// before anything in it is read, a depth limit, namespace names taken as written (any string,
// with its references resolved), and the first error kept for parseError.
// (libxml2 2.9.14's zero-copy static input buffers lose data on deeply nested input, so the
// text is handed over as an ordinary memory buffer, which costs one copy.)
#include <kxsoap/platform/dom/detail/domImpl.h>

#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace kx::domimpl {

namespace {

constexpr const char* DtdReason = "A document type declaration (DTD) is not allowed";
constexpr const char* DepthReason = "Elements are nested deeper than the allowed maximum of %d";
constexpr const char* SizeReason = "The document is larger than the allowed maximum";
constexpr const char* GenericReason = "The document is not well-formed";
constexpr const char* NulReason = "Char 0x0 out of allowed range";
constexpr std::size_t SrcTextHalf = 512;

struct ParseState {
  const std::string* Text = nullptr;
  std::size_t Start = 0;  // offset of the parsed bytes in Text (after a byte-order mark)
  long MaxDepth = 0;
  bool HaveError = false;
  // libxml2 marked the document not namespace-well-formed only for a namespace name that is
  // not a valid URI, which is no error here.
  bool NsNameAccepted = false;
  int32_t Code = 0;
  std::string Reason;
  long Line = 0, Column = 0, FilePos = 0;
  // The elements with an attribute whose local name is "id" in any case, in document order.
  std::vector<xmlNodePtr> IdElements;
  // A declared namespace name holds a character the writer escapes.
  bool EscapedNames = false;
  // What a callback raised (out of memory); raised again once libxml2 has returned.
  std::exception_ptr Failure;
};

void NoteEscapedNames(ParseState& S, int NbNamespaces, const xmlChar** Namespaces) noexcept {
  for (int i = 0; i < NbNamespaces && !S.EscapedNames; ++i) {
    const xmlChar* name = Namespaces[2 * static_cast<std::size_t>(i) + 1];
    if (name && std::strpbrk(C(name), "&<>\"\r\n\t")) S.EscapedNames = true;
  }
}

// Records the element just built when one of its attributes has an Id-like name. Attributes
// holds five pointers per attribute, the local name first.
void NoteIdElement(xmlParserCtxtPtr Ctxt, ParseState& S, int NbAttributes,
                   const xmlChar** Attributes) {
  for (int i = 0; i < NbAttributes; ++i) {
    // Two characters long, then compared (no length count over every attribute name).
    const xmlChar* local = Attributes[5 * static_cast<std::size_t>(i)];
    if (!local || !local[0] || !local[1] || local[2] || !IsIdLikeName({C(local), 2})) continue;
    // (An element that could not be built leaves its parent current: listed once at most.)
    xmlNodePtr element = Ctxt->node;
    if (element && element->type == XML_ELEMENT_NODE &&
        (S.IdElements.empty() || S.IdElements.back() != element))
      S.IdElements.push_back(element);
    return;
  }
}

ParseState& StateOf(void* Ctx) {
  return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(Ctx)->_private);
}

// libxml2 calls back from C, and an exception must not pass through its frames: one that a
// callback raises stops the parse and is kept for Parse to raise.
template <class TWork>
void Guarded(void* Ctx, TWork&& Work) noexcept {
  try {
    Work();
  } catch (...) {
    ParseState& s = StateOf(Ctx);
    if (!s.Failure) s.Failure = std::current_exception();
    auto ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
    xmlStopParser(ctxt);
    ctxt->wellFormed = 0;
  }
}

void Record(ParseState& S, int32_t Code, std::string Reason, long Line, long Column, long FilePos) {
  if (S.HaveError) return;
  while (!Reason.empty() && static_cast<unsigned char>(Reason.back()) <= ' ') Reason.pop_back();
  S.HaveError = true;
  S.Code = Code;
  S.Reason = std::move(Reason);
  S.Line = Line;
  S.Column = Column;
  S.FilePos = FilePos;
}

long Consumed(xmlParserCtxtPtr Ctxt, const ParseState& S) {
  long n = Ctxt->input ? xmlByteConsumed(Ctxt) : -1;
  return n < 0 ? 0 : n + static_cast<long>(S.Start);
}

// Structured errors of the parser: the first one of error level is the one reported. A
// namespace name that libxml2 cannot parse as a URI is reported at error level too, but any
// string is a namespace name (it is compared as a string and never resolved), so that one is
// passed over.
void RecordError(void* Ctx, xmlErrorPtr Err) {
  if (!Err || Err->level < XML_ERR_ERROR) return;
  auto ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
  ParseState& s = StateOf(Ctx);
  if (Err->domain == XML_FROM_NAMESPACE && Err->code == XML_WAR_NS_URI) {
    s.NsNameAccepted = true;
    return;
  }
  Record(s, Err->code, Err->message ? Err->message : GenericReason, Err->line, Err->int2,
         Consumed(ctxt, s));
}

void Refuse(void* Ctx, int32_t Code, std::string Reason) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
  ParseState& s = StateOf(Ctx);
  long line = ctxt->input ? ctxt->input->line : 0;
  long col = ctxt->input ? ctxt->input->col : 0;
  Record(s, Code, std::move(Reason), line, col, Consumed(ctxt, s));
  xmlStopParser(ctxt);
  ctxt->wellFormed = 0;
}

// Called as soon as "<!DOCTYPE name ExternalID" is read, before any internal subset: nothing
// has been declared yet and nothing external has been opened.
void OnError(void* Ctx, xmlErrorPtr Err) {
  Guarded(Ctx, [&] { RecordError(Ctx, Err); });
}

void OnInternalSubset(void* Ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(Ctx, [&] { Refuse(Ctx, domparse::DtdProhibited, DtdReason); });
}

// Without entity replacement, libxml2 keeps every ampersand of an attribute value as the
// reference "&#38;" (other references are resolved), to be expanded when the value becomes
// text nodes. Namespace names never become text nodes, so the parser hands them over with the
// references still in: "urn:x?a=1&amp;b=2" arrives as "urn:x?a=1&#38;b=2". An ampersand can
// reach the value in no other form, so each "&#38;" stands for one "&".
std::string ResolveAmpersands(const char* Value) {
  std::string out;
  for (const char* p = Value; *p; ++p) {
    out += *p;
    if (*p == '&' && std::strncmp(p + 1, "#38;", 4) == 0) p += 4;
  }
  return out;
}

void StartElement(void* Ctx, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Uri,
                  int NbNamespaces, const xmlChar** Namespaces, int NbAttributes,
                  int NbDefaulted, const xmlChar** Attributes) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
  ParseState& s = StateOf(Ctx);
  if (s.MaxDepth > 0 && ctxt->nodeNr >= s.MaxDepth) {
    Refuse(Ctx, domparse::TooDeep, FormatMessage(DepthReason, s.MaxDepth));
    return;
  }
  // Namespaces holds (prefix, name) pairs; the element's and attributes' own namespace names
  // are not stored by the tree builder (it finds each binding by prefix among these).
  int withAmpersand = -1;
  for (int i = 0; i < NbNamespaces && withAmpersand < 0; ++i)
    if (Namespaces[2 * i + 1] && std::strchr(C(Namespaces[2 * i + 1]), '&')) withAmpersand = i;
  if (withAmpersand < 0) {
    xmlSAX2StartElementNs(Ctx, Local, Prefix, Uri, NbNamespaces, Namespaces, NbAttributes,
                          NbDefaulted, Attributes);
    NoteIdElement(ctxt, s, NbAttributes, Attributes);
    NoteEscapedNames(s, NbNamespaces, Namespaces);
    return;
  }
  std::vector<const xmlChar*> pairs(Namespaces, Namespaces + 2 * NbNamespaces);
  std::vector<std::string> names(static_cast<std::size_t>(NbNamespaces));
  for (int i = withAmpersand; i < NbNamespaces; ++i) {
    const xmlChar*& name = pairs[2 * static_cast<std::size_t>(i) + 1];
    if (!name || !std::strchr(C(name), '&')) continue;
    names[static_cast<std::size_t>(i)] = ResolveAmpersands(C(name));
    name = X(names[static_cast<std::size_t>(i)].c_str());
  }
  xmlSAX2StartElementNs(Ctx, Local, Prefix, Uri, NbNamespaces, pairs.data(), NbAttributes,
                        NbDefaulted, Attributes);
  NoteIdElement(ctxt, s, NbAttributes, Attributes);
  NoteEscapedNames(s, NbNamespaces, pairs.data());
}

void OnStartElement(void* Ctx, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Uri,
                    int NbNamespaces, const xmlChar** Namespaces, int NbAttributes,
                    int NbDefaulted, const xmlChar** Attributes) {
  Guarded(Ctx, [&] {
    StartElement(Ctx, Local, Prefix, Uri, NbNamespaces, Namespaces, NbAttributes, NbDefaulted,
                 Attributes);
  });
}

struct CtxtFree {
  void operator()(xmlParserCtxtPtr C) const noexcept {
    if (C->myDoc) xmlFreeDoc(C->myDoc);
    C->myDoc = nullptr;
    xmlFreeParserCtxt(C);
  }
};

// The text of the error's line around the error position, as valid UTF-8.
std::string SourceLine(const std::string& Text, std::size_t Pos) {
  Pos = std::min(Pos, Text.size());
  std::size_t begin = Pos;
  while (begin > 0 && Pos - begin < SrcTextHalf && Text[begin - 1] != '\n') --begin;
  std::size_t end = Pos;
  while (end < Text.size() && end - Pos < SrcTextHalf && Text[end] != '\n') ++end;
  std::string line;
  line.reserve(end - begin);
  // Each byte of a malformed sequence becomes '?'; carriage returns are left out.
  const char* const stop = Text.data() + end;
  for (const char* p = Text.data() + begin; p < stop;) {
    const utf8::TSequence s = utf8::Decode(p, stop);
    if (!s.Valid) {
      line += '?';
      ++p;
      continue;
    }
    if (*p != '\r') line.append(p, s.Length);
    p += s.Length;
  }
  return line;
}

bool IsBlankText(const xmlChar* S) noexcept {
  if (!S) return true;
  for (; *S; ++S)
    if (*S != ' ' && *S != '\t' && *S != '\n' && *S != '\r') return false;
  return true;
}

xmlNodePtr NextSkippingChildren(xmlNodePtr N) noexcept {
  while (N && !N->next) N = N->parent;
  return N ? N->next : nullptr;
}

// preserveWhiteSpace off: white-space-only text is dropped unless xml:space="preserve" rules.
void StripWhiteSpace(xmlDocPtr Doc) {
  xmlNodePtr n = Doc->children;
  while (n) {
    if (n->type == XML_TEXT_NODE && IsBlankText(n->content) &&
        xmlNodeGetSpacePreserve(n->parent) != 1) {
      xmlNodePtr next = NextSkippingChildren(n);
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      n = next;
      continue;
    }
    if (xmlNodePtr c = FirstChild(n)) {
      n = c;
      continue;
    }
    n = NextSkippingChildren(n);
  }
}

bool StartsWithDeclaration(const std::string& Text, std::size_t Start) noexcept {
  if (Text.size() < Start + 6 || Text.compare(Start, 5, "<?xml") != 0) return false;
  char c = Text[Start + 5];
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::shared_ptr<Store> Parse(Document& Doc, const std::string& Text) {
  IXMLDOMParseError& error = Access::ErrorOf(Doc);
  std::size_t start = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::size_t size = Text.size() - start;
  if (size > static_cast<std::size_t>(INT_MAX) ||
      (Doc.MaxXmlSizeKb > 0 && size > static_cast<std::size_t>(Doc.MaxXmlSizeKb) * 1024)) {
    Access::SetError(error, domparse::TooLarge, SizeReason, 0, 0, 0, std::string());
    return nullptr;
  }

  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) Raise(rtl_err::OutOfMemory);
  ParseState state;
  state.Text = &Text;
  state.Start = start;
  state.MaxDepth = Doc.MaxElementDepth;
  ctxt->_private = &state;
  // Short text (most attribute values) is kept inside its node, which spares an allocation and
  // a free for each; text is only ever changed through libxml2's tree functions, which know
  // that form.
  xmlCtxtUseOptions(ctxt.get(),
                    XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_COMPACT);
  xmlSAXHandlerPtr sax = ctxt->sax;
  sax->internalSubset = OnInternalSubset;
  sax->externalSubset = nullptr;
  sax->serror = OnError;
  sax->ignorableWhitespace = xmlSAX2Characters;
  sax->startElementNs = OnStartElement;
  ctxt->keepBlanks = 1;
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  // The text is UTF-8 already: no encoding detection, no conversion pass.
  ctxt->encoding = xmlStrdup(X("UTF-8"));

  xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(
      Text.data() + start, static_cast<int>(size), XML_CHAR_ENCODING_NONE);
  if (!buffer) Raise(rtl_err::OutOfMemory);
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt.get(), buffer, XML_CHAR_ENCODING_NONE);
  if (!input) {
    xmlFreeParserInputBuffer(buffer);
    Raise(rtl_err::OutOfMemory);
  }
  if (inputPush(ctxt.get(), input) < 0) Raise(rtl_err::OutOfMemory);
  ctxt->charset = XML_CHAR_ENCODING_UTF8;

  xmlParseDocument(ctxt.get());
  if (state.Failure) {
    try {
      std::rethrow_exception(state.Failure);
    } catch (const std::bad_alloc&) {
      Raise(rtl_err::OutOfMemory);
    }
  }

  bool ok = ctxt->wellFormed && (ctxt->nsWellFormed || state.NsNameAccepted) &&
            !state.HaveError && ctxt->myDoc;
  // libxml2 takes a NUL byte after the document element for the end of the input and drops
  // whatever follows it. XML allows no NUL anywhere, so such text is refused, not cut short.
  if (const void* nul = ok ? std::memchr(Text.data() + start, 0, size) : nullptr) {
    const char* at = static_cast<const char*>(nul);
    const std::size_t pos = static_cast<std::size_t>(at - Text.data());
    // npos + 1 is 0: no line feed before the NUL.
    const std::size_t lineStart = pos == 0 ? 0 : Text.find_last_of('\n', pos - 1) + 1;
    const long line = 1 + static_cast<long>(std::count(Text.data(), at, '\n'));
    Record(state, XML_ERR_INVALID_CHAR, NulReason, line, static_cast<long>(pos - lineStart) + 1,
           static_cast<long>(pos));
    ok = false;
  }
  if (!ok) {
    if (!state.HaveError) {
      const xmlError& last = ctxt->lastError;
      Record(state, last.code ? last.code : XML_ERR_INTERNAL_ERROR,
             last.message ? last.message : GenericReason, last.line, last.int2, 0);
    }
    Access::SetError(error, state.Code, state.Reason, state.Line, state.Column, state.FilePos,
                     SourceLine(Text, static_cast<std::size_t>(state.FilePos)));
    return nullptr;
  }
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  auto tree = std::make_shared<Store>(doc, StartsWithDeclaration(Text, start));
  if (!Doc.PreserveWhiteSpace) StripWhiteSpace(doc);
  tree->SetParsedIdElements(std::move(state.IdElements));
  tree->SetParsedEscapedNames(state.EscapedNames);
  Access::SetError(error, 0, std::string(), 0, 0, 0, std::string());
  return tree;
}

}  // namespace kx::domimpl
