// The event stream over libxml2's SAX2 parser, set up as the DOM's parse is (options, limits,
// the refused document type declaration, namespace names taken as written) with callbacks that
// hand each event on instead of building nodes.
#include <kxsoap/platform/dom/domStream.h>

#include <kxsoap/platform/dom/detail/domImpl.h>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>

namespace kx {

TXmlStreamHandler::~TXmlStreamHandler() = default;

namespace {

using domimpl::C;

std::string_view View(const xmlChar* S) { return S ? std::string_view(C(S)) : std::string_view(); }

struct TStreamState {
  TXmlStreamHandler* Handler = nullptr;
  std::size_t Start = 0;  // the byte-order mark's length
  long Depth = 0;
  bool Refused = false;
  std::exception_ptr Failure;
  // Reused for every start tag.
  std::vector<TXmlStreamNamespace> Namespaces;
  std::vector<TXmlStreamAttribute> Attributes;
  std::vector<std::string> Resolved;  // values whose "&#38;" stand for ampersands
};

TStreamState& StateOf(void* Ctx) {
  return *static_cast<TStreamState*>(static_cast<xmlParserCtxtPtr>(Ctx)->_private);
}

void Stop(void* Ctx) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
  StateOf(Ctx).Refused = true;
  xmlStopParser(ctxt);
  ctxt->wellFormed = 0;
}

template <class TWork>
void Guarded(void* Ctx, TWork&& Work) noexcept {
  TStreamState& s = StateOf(Ctx);
  if (s.Refused) return;
  try {
    Work(s);
  } catch (...) {
    if (!s.Failure) s.Failure = std::current_exception();
    Stop(Ctx);
  }
}

// Without entity replacement the parser hands every ampersand of an attribute value or a
// namespace name over as "&#38;" (the tree builder expands them later): each stands for "&".
std::string_view Resolve(TStreamState& S, const char* Begin, const char* End) {
  const std::string_view raw(Begin, static_cast<std::size_t>(End - Begin));
  if (raw.find('&') == std::string_view::npos) return raw;
  std::string& out = S.Resolved.emplace_back();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    if (raw[i] == '&' && raw.compare(i + 1, 4, "#38;") == 0) i += 4;
  }
  return out;
}

void OnStartElement(void* Ctx, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Uri,
                    int NbNamespaces, const xmlChar** Namespaces, int NbAttributes, int,
                    const xmlChar** Attributes) {
  Guarded(Ctx, [&](TStreamState& s) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(Ctx);
    if (s.Depth >= domimpl::DefaultMaxElementDepth) {
      Stop(Ctx);
      return;
    }
    ++s.Depth;
    s.Namespaces.clear();
    s.Attributes.clear();
    s.Resolved.clear();
    // Views into Resolved stay valid: it is reserved before any value goes in.
    s.Resolved.reserve(static_cast<std::size_t>(NbNamespaces + NbAttributes));
    for (int i = 0; i < NbNamespaces; ++i) {
      const xmlChar* name = Namespaces[2 * i + 1];
      const char* begin = name ? C(name) : "";
      s.Namespaces.push_back({View(Namespaces[2 * i]), Resolve(s, begin, begin + strlen(begin))});
    }
    for (int i = 0; i < NbAttributes; ++i) {
      const xmlChar** a = Attributes + 5 * static_cast<std::size_t>(i);
      s.Attributes.push_back({View(a[1]), View(a[0]), View(a[2]), Resolve(s, C(a[3]), C(a[4]))});
    }
    TXmlStreamElement element;
    element.Prefix = View(Prefix);
    element.LocalName = View(Local);
    element.NamespaceURI = View(Uri);
    element.Namespaces = &s.Namespaces;
    element.Attributes = &s.Attributes;
    const long consumed = xmlByteConsumed(ctxt);
    element.TagEnd = consumed < 0 ? 0 : static_cast<std::size_t>(consumed) + s.Start;
    s.Handler->StartElement(element);
  });
}

void OnEndElement(void* Ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(Ctx, [&](TStreamState& s) {
    --s.Depth;
    s.Handler->EndElement();
  });
}

void OnCharacters(void* Ctx, const xmlChar* Text, int Length) {
  Guarded(Ctx, [&](TStreamState& s) {
    s.Handler->Characters(std::string_view(C(Text), static_cast<std::size_t>(Length)));
  });
}

void OnComment(void* Ctx, const xmlChar* Text) {
  Guarded(Ctx, [&](TStreamState& s) { s.Handler->Comment(View(Text)); });
}

void OnProcessingInstruction(void* Ctx, const xmlChar* Target, const xmlChar* Data) {
  Guarded(Ctx,
          [&](TStreamState& s) { s.Handler->ProcessingInstruction(View(Target), View(Data)); });
}

void OnReference(void* Ctx, const xmlChar*) {
  Guarded(Ctx, [&](TStreamState&) { Stop(Ctx); });
}

// Any error the DOM's parse records refuses the text; a namespace name that is no valid URI is
// none (any string is a namespace name).
void OnError(void* Ctx, xmlErrorPtr Err) {
  if (!Err || Err->level < XML_ERR_ERROR) return;
  if (Err->domain == XML_FROM_NAMESPACE && Err->code == XML_WAR_NS_URI) return;
  Guarded(Ctx, [&](TStreamState&) { Stop(Ctx); });
}

void OnInternalSubset(void* Ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(Ctx, [&](TStreamState&) { Stop(Ctx); });
}

struct CtxtFree {
  void operator()(xmlParserCtxtPtr P) const noexcept {
    if (P->myDoc) xmlFreeDoc(P->myDoc);
    P->myDoc = nullptr;
    xmlFreeParserCtxt(P);
  }
};

}  // namespace

bool ParseXmlStream(const std::string& Text, TXmlStreamHandler& Handler) {
  const std::size_t start = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::size_t size = Text.size() - start;
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  // libxml2 stops at a NUL byte as at the end of the input; the DOM refuses one anywhere.
  if (std::memchr(Text.data() + start, 0, size)) return false;
  if (domimpl::FirstAttributeFlood(Text.data() + start, Text.data() + Text.size(),
                                   domimpl::DefaultMaxElementAttributes) != std::string::npos)
    return false;

  // Text in another encoding has NUL bytes or begins with something else than markup; the DOM
  // reads every text as UTF-8 and refuses it.
  const char first = size > 0 ? Text[start] : '\0';
  if (first != '<' && first != ' ' && first != '\t' && first != '\r' && first != '\n') return false;

  // Pushed in pieces: the parser holds a window of the text, not a copy of all of it.
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
      xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
  if (!ctxt) throw std::bad_alloc();
  TStreamState state;
  state.Handler = &Handler;
  state.Start = start;
  ctxt->_private = &state;
  domimpl::UseParserRules(ctxt.get(), 0);
  xmlSAXHandlerPtr sax = ctxt->sax;
  sax->internalSubset = OnInternalSubset;
  sax->serror = OnError;
  sax->startElementNs = OnStartElement;
  sax->endElementNs = OnEndElement;
  sax->characters = OnCharacters;
  sax->ignorableWhitespace = OnCharacters;
  sax->cdataBlock = OnCharacters;
  sax->comment = OnComment;
  sax->processingInstruction = OnProcessingInstruction;
  sax->reference = OnReference;
  xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF8);

  constexpr std::size_t Piece = 256 * 1024;
  for (std::size_t at = start; at < Text.size() && !state.Refused && !state.Failure;) {
    const std::size_t n = std::min(Piece, Text.size() - at);
    xmlParseChunk(ctxt.get(), Text.data() + at, static_cast<int>(n), 0);
    at += n;
  }
  if (!state.Refused && !state.Failure) xmlParseChunk(ctxt.get(), nullptr, 0, 1);
  if (state.Failure) std::rethrow_exception(state.Failure);
  return !state.Refused && ctxt->wellFormed && ctxt->myDoc;
}

namespace {

class TNoEvents : public TXmlStreamHandler {
 public:
  void StartElement(const TXmlStreamElement&) override {}
  void EndElement() override {}
  void Characters(std::string_view) override {}
  void Comment(std::string_view) override {}
  void ProcessingInstruction(std::string_view, std::string_view) override {}
};

}  // namespace

bool IsWellFormedXml(const std::string& Text) {
  TNoEvents none;
  return ParseXmlStream(Text, none);
}

}  // namespace kx
