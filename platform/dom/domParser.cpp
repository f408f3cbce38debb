// Loading XML text into a tree: libxml2's parser with the document type declaration refused
// before anything in it is read, a depth limit, a limit of attributes per element checked
// before the parser starts, namespace names taken as written (any string, with its references
// resolved), and the first error kept for parseError.
// (libxml2 2.9.14's zero-copy static input buffers lose data on deeply nested input, so the
// text is handed over as an ordinary memory buffer, which costs one copy.)
#include <kxsoap/platform/dom/detail/domImpl.h>

#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

namespace kx::domimpl {

namespace {

constexpr const char* DtdReason = "A document type declaration (DTD) is not allowed";
constexpr const char* DepthReason = "Elements are nested deeper than the allowed maximum of %d";
constexpr const char* SizeReason = "The document is larger than the allowed maximum";
constexpr const char* AttributesReason =
    "An element has more attributes than the allowed maximum of %d";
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
                  int NbNamespaces, const xmlChar** Namespaces, int NbAttributes, int NbDefaulted,
                  const xmlChar** Attributes) {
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
                    int NbNamespaces, const xmlChar** Namespaces, int NbAttributes, int NbDefaulted,
                    const xmlChar** Attributes) {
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

// --- the attribute count ---------------------------------------------------------------------
// libxml2 compares each attribute of a start tag with all those before it (to find one written
// twice) before any callback sees the element, so a start tag with a million attributes takes
// minutes. The attributes of each start tag are therefore counted in one pass over the text
// before the parser starts. On well-formed text the count goes in step with the parser:
// comments, CDATA sections and processing instructions are passed over whole, and inside a start
// tag every quoted value is one attribute (or namespace declaration), whatever it holds; a '<'
// ends a tag, inside a value or not, as it ends the parser's. After an error libxml2 goes on
// reading (without callbacks), and may then take for markup what the count passed over: where
// the text leaves any doubt (a character the parser refuses inside a comment, CDATA section or
// processing instruction, a processing instruction without a plain target, a document type
// declaration or any other "<!"), the rest of the text is counted as if every '<' began a start
// tag, which is never less than what the parser can meet. That can only refuse text that fails
// to parse anyway.

// Byte classes of the count: where a start tag's count stops to look ('<', '>', quotes), a byte
// that may begin a character the parser refuses, and the first bytes of "-->", "]]>" and "?>".
enum : uint8_t { AcTag = 1, AcSuspect = 2, AcDash = 4, AcBracket = 8, AcQuestion = 16 };

constexpr std::array<uint8_t, 256> AttributeCountClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = AcSuspect;
  t['\t'] = t['\n'] = t['\r'] = 0;
  t[0xED] = t[0xEF] = AcSuspect;
  for (int c = 0xF4; c < 0x100; ++c) t[c] = AcSuspect;
  t['<'] = t['>'] = t['"'] = t['\''] = AcTag;
  t['-'] = AcDash;
  t[']'] = AcBracket;
  t['?'] = AcQuestion;
  return t;
}();

// Whether the suspect byte at P begins a character the parser refuses: a C0 control other
// than white space, a surrogate, U+FFFE, U+FFFF or anything above U+10FFFF.
bool IsRefusedCharacter(const unsigned char* P, const unsigned char* End) noexcept {
  const unsigned char c = *P;
  if (c < 0x20) return true;
  const std::size_t left = static_cast<std::size_t>(End - P);
  if (c == 0xED) return left > 1 && P[1] >= 0xA0;
  if (c == 0xEF) return left > 2 && P[1] == 0xBF && (P[2] == 0xBE || P[2] == 0xBF);
  return c > 0xF4 || (left > 1 && P[1] >= 0x90);
}

class TAttributeCount {
 public:
  TAttributeCount(const char* Begin, const char* End, long Max) noexcept
      : FBegin(reinterpret_cast<const unsigned char*>(Begin)),
        FEnd(reinterpret_cast<const unsigned char*>(End)),
        FMax(Max) {}

  // The offset of the first start tag with more than Max attributes, or npos.
  std::size_t FirstFlood() const noexcept;

 private:
  const unsigned char* const FBegin;
  const unsigned char* const FEnd;
  const long FMax;
  // Where the tag at P (its '<') ends, or nullptr when it has more than FMax attributes.
  const unsigned char* EndOfTag(const unsigned char* P) const noexcept;
  const unsigned char* AfterTag(const unsigned char* P) const noexcept;
  // Past the end of the comment, CDATA section or processing instruction whose content begins
  // at P; nullptr at a character the parser refuses (which ends it there).
  const unsigned char* EndOfSection(const unsigned char* P, std::string_view Terminator,
                                    uint8_t FirstClass) const noexcept;
  // From P on, every '<' taken for the start of a start tag.
  std::size_t FirstFloodFrom(const unsigned char* P) const noexcept;
  std::size_t Offset(const unsigned char* P) const noexcept {
    return static_cast<std::size_t>(P - FBegin);
  }
  bool At(const unsigned char* P, std::string_view S) const noexcept {
    return static_cast<std::size_t>(FEnd - P) >= S.size() &&
           std::memcmp(P, S.data(), S.size()) == 0;
  }
  // The next C at or after P, or nullptr. Most gaps between tags are short: the first bytes
  // are looked at here, eight at a time, which costs less than the call.
  const unsigned char* Find(const unsigned char* P, unsigned char C) const noexcept {
    constexpr uint64_t Ones = 0x0101010101010101ull;
    for (int i = 0; i < 8 && FEnd - P >= 8; ++i, P += 8) {
      uint64_t w;
      std::memcpy(&w, P, 8);
      const uint64_t x = w ^ (Ones * C);
      if ((x - Ones) & ~x & (Ones * 0x80)) {
        while (*P != C) ++P;
        return P;
      }
    }
    return static_cast<const unsigned char*>(std::memchr(P, C, static_cast<std::size_t>(FEnd - P)));
  }
};

const unsigned char* TAttributeCount::EndOfTag(const unsigned char* P) const noexcept {
  long count = 0;
  for (++P; P < FEnd; ++P) {
    const unsigned char c = *P;
    if (!(AttributeCountClasses[c] & AcTag)) continue;
    if (c == '>' || c == '<') return P;
    if (++count > FMax) return nullptr;
    // The value ends at its closing quote, or at a '<', where the parser stops reading it.
    for (++P; P < FEnd && *P != c && *P != '<'; ++P) {
    }
    if (P == FEnd || *P == '<') return P;
  }
  return P;
}

const unsigned char* TAttributeCount::EndOfSection(const unsigned char* P,
                                                   std::string_view Terminator,
                                                   uint8_t FirstClass) const noexcept {
  for (; P < FEnd; ++P) {
    const uint8_t cls = AttributeCountClasses[*P];
    if (cls & FirstClass) {
      if (At(P, Terminator)) return P + Terminator.size();
    } else if ((cls & AcSuspect) && IsRefusedCharacter(P, FEnd)) {
      return nullptr;
    }
  }
  return FEnd;
}

// Where the markup after the start tag at P can begin: the next '<' (a tag ends there at the
// latest, inside a value or not), End when there is none; nullptr when the tag has more than
// FMax attributes. Only a tag that spans the quotes of more than FMax values is counted.
const unsigned char* TAttributeCount::AfterTag(const unsigned char* P) const noexcept {
  const unsigned char* next = Find(P + 1, '<');
  if (!next) next = FEnd;
  if (static_cast<std::size_t>(next - P) > 2 * static_cast<std::size_t>(FMax) + 2 && !EndOfTag(P))
    return nullptr;
  return next;
}

std::size_t TAttributeCount::FirstFloodFrom(const unsigned char* P) const noexcept {
  while (P < FEnd && (P = Find(P, '<')) != nullptr) {
    const unsigned char* next = AfterTag(P);
    if (!next) return Offset(P);
    P = next;
  }
  return std::string::npos;
}

std::size_t TAttributeCount::FirstFlood() const noexcept {
  const unsigned char* p = FBegin;
  // The XML declaration ends at its first '>' (libxml2 goes on from there whatever it found).
  if (At(p, "<?xml") && FEnd - p > 5 &&
      (p[5] == ' ' || p[5] == '\t' || p[5] == '\r' || p[5] == '\n')) {
    p = Find(p, '>');
    if (!p) return std::string::npos;
  }
  while (p < FEnd && (p = Find(p, '<')) != nullptr) {
    const unsigned char* next = nullptr;
    switch (p + 1 < FEnd ? p[1] : 0) {
      case '!':
        if (At(p, "<!--"))
          next = EndOfSection(p + 4, "-->", AcDash);
        else if (At(p, "<![CDATA["))
          next = EndOfSection(p + 9, "]]>", AcBracket);
        break;
      case '?': {
        // Only a target the parser is sure to read makes a processing instruction.
        const unsigned char t = p + 2 < FEnd ? p[2] : 0;
        if (((t | 0x20) >= 'a' && (t | 0x20) <= 'z') || t == '_' || t == ':')
          next = EndOfSection(p + 2, "?>", AcQuestion);
        break;
      }
      case '/':
        next = p + 2;
        break;
      default:
        next = AfterTag(p);
        if (!next) return Offset(p);
    }
    if (!next) return FirstFloodFrom(p);
    p = next;
  }
  return std::string::npos;
}

// Line (1-based) and column (1-based, in bytes) of the byte at Pos.
void LineAndColumn(const std::string& Text, std::size_t Pos, long& Line, long& Column) {
  // npos + 1 is 0: no line feed before Pos.
  const std::size_t lineStart = Pos == 0 ? 0 : Text.find_last_of('\n', Pos - 1) + 1;
  Line = 1 + static_cast<long>(std::count(Text.data(), Text.data() + Pos, '\n'));
  Column = static_cast<long>(Pos - lineStart) + 1;
}

bool StartsWithDeclaration(const std::string& Text, std::size_t Start) noexcept {
  if (Text.size() < Start + 6 || Text.compare(Start, 5, "<?xml") != 0) return false;
  char c = Text[Start + 5];
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::size_t FirstAttributeFlood(const char* Begin, const char* End, long Max) noexcept {
  return TAttributeCount(Begin, End, Max).FirstFlood();
}

void UseParserRules(xmlParserCtxtPtr Ctxt, int ExtraOptions) {
  xmlCtxtUseOptions(Ctxt, XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | ExtraOptions);
  Ctxt->sax->externalSubset = nullptr;
  Ctxt->keepBlanks = 1;
  Ctxt->replaceEntities = 0;
  Ctxt->loadsubset = 0;
  Ctxt->validate = 0;
}

std::shared_ptr<Store> Parse(Document& Doc, const std::string& Text) {
  IXMLDOMParseError& error = Access::ErrorOf(Doc);
  std::size_t start = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::size_t size = Text.size() - start;
  if (size > static_cast<std::size_t>(INT_MAX) ||
      (Doc.MaxXmlSizeKb > 0 && size > static_cast<std::size_t>(Doc.MaxXmlSizeKb) * 1024)) {
    Access::SetError(error, domparse::TooLarge, SizeReason, 0, 0, 0, std::string());
    return nullptr;
  }

  if (Doc.MaxElementAttributes > 0) {
    const std::size_t flood =
        TAttributeCount(Text.data() + start, Text.data() + Text.size(), Doc.MaxElementAttributes)
            .FirstFlood();
    if (flood != std::string::npos) {
      const std::size_t pos = start + flood;
      long line = 0, column = 0;
      LineAndColumn(Text, pos, line, column);
      Access::SetError(error, domparse::TooManyAttributes,
                       FormatMessage(AttributesReason, Doc.MaxElementAttributes), line, column,
                       static_cast<long>(pos), SourceLine(Text, pos));
      return nullptr;
    }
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
  UseParserRules(ctxt.get(), XML_PARSE_COMPACT);
  xmlSAXHandlerPtr sax = ctxt->sax;
  sax->internalSubset = OnInternalSubset;
  sax->serror = OnError;
  sax->ignorableWhitespace = xmlSAX2Characters;
  sax->startElementNs = OnStartElement;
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

  bool ok = ctxt->wellFormed && (ctxt->nsWellFormed || state.NsNameAccepted) && !state.HaveError &&
            ctxt->myDoc;
  // libxml2 takes a NUL byte after the document element for the end of the input and drops
  // whatever follows it. XML allows no NUL anywhere, so such text is refused, not cut short.
  if (const void* nul = ok ? std::memchr(Text.data() + start, 0, size) : nullptr) {
    const char* at = static_cast<const char*>(nul);
    const std::size_t pos = static_cast<std::size_t>(at - Text.data());
    long line = 0, column = 0;
    LineAndColumn(Text, pos, line, column);
    Record(state, XML_ERR_INVALID_CHAR, NulReason, line, column, static_cast<long>(pos));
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

namespace kx {

// libxml2 gives its version as digits, major * 10000 + minor * 100 + patch ("20914").
std::string XmlParserVersion() {
  const std::string digits = xmlParserVersion ? xmlParserVersion : "";
  if (digits.empty() || digits.size() > 8) return digits;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return digits;
    number = number * 10 + (c - '0');
  }
  return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
         std::to_string(number % 100);
}

}  // namespace kx
