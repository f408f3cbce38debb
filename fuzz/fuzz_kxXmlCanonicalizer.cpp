// Differential fuzzing of exclusive canonicalization: whenever the DOM loads the input, our
// octets for the document and for the first element with an Id attribute (with and without
// comments, without and with an inclusive prefix list) must equal those of libxml2's own
// exclusive canonicalization of the text as libxml2 parses it itself (with entity
// replacement, so that the names and values the DOM gives are checked too); loaded with
// carriage-return references kept as markers, the octets with the markers shown must equal
// them too. Inputs that contain the marker text are left out.
//
// libxml2's canonicalization writes a namespace name between quotes as it is, unescaped, so
// the names in its tree are escaped first as canonical form escapes attribute values.
#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kx;

void Fail(const char* What, const std::string& Ours, const std::string& Theirs) {
  std::fprintf(stderr, "%s\nours:    [%s]\nlibxml2: [%s]\n", What, Ours.c_str(), Theirs.c_str());
  std::abort();
}

using XmlDoc = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

xmlNodePtr DocNode(xmlDocPtr Doc) { return reinterpret_cast<xmlNodePtr>(Doc); }

std::string EscapedAsAttributeValue(const xmlChar* Value) {
  std::string out;
  for (const xmlChar* c = Value; *c; ++c) {
    switch (*c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += static_cast<char>(*c);
    }
  }
  return out;
}

// The text as libxml2 reads it by itself, with the DOM's settings where it has them (UTF-8
// whatever the declaration says, no network, no size limits); its namespace names escaped.
XmlDoc LibxmlRead(const std::string& Text) {
  XmlDoc doc(xmlReadMemory(Text.data(), static_cast<int>(Text.size()), nullptr, "UTF-8",
                           XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE |
                               XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
             xmlFreeDoc);
  for (xmlNodePtr n = DocNode(doc.get()); n;) {
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
        if (!ns->href) continue;
        const std::string escaped = EscapedAsAttributeValue(ns->href);
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = xmlStrdup(reinterpret_cast<const xmlChar*>(escaped.c_str()));
      }
    }
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next) n = n->parent;
    if (n) n = n->next;
  }
  return doc;
}

// libxml2's octets, or nothing when it refuses the document.
std::optional<std::string> Libxml2(xmlDocPtr Doc, xmlNodePtr Root, bool Comments,
                                   const std::vector<std::string>& Inclusive) {
  struct Subtree {
    xmlNodePtr Root;
    static int Visible(void* Data, xmlNodePtr N, xmlNodePtr Parent) {
      for (xmlNodePtr p = N->type == XML_NAMESPACE_DECL ? Parent : N; p; p = p->parent)
        if (p == static_cast<Subtree*>(Data)->Root) return 1;
      return 0;
    }
  } subtree{Root};
  std::vector<xmlChar*> prefixes;
  for (const std::string& p : Inclusive)
    prefixes.push_back(const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>(p.c_str())));
  prefixes.push_back(nullptr);
  std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> out(xmlAllocOutputBuffer(nullptr),
                                                                    xmlOutputBufferClose);
  if (xmlC14NExecute(Doc, Root ? Subtree::Visible : nullptr, Root ? &subtree : nullptr,
                     XML_C14N_EXCLUSIVE_1_0, Inclusive.empty() ? nullptr : prefixes.data(),
                     Comments, out.get()) < 0)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())),
                     xmlOutputBufferGetSize(out.get()));
}

std::string Ours(const IXMLDOMNode& Node, bool Comments, const std::string& PrefixList,
                 bool ShowMarkers) {
  std::unique_ptr<TkxCanonicalizer20010315Excl> c;
  if (Comments)
    c = std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
  else
    c = std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
  TkxByteArray octets = c->CanonicalizeWithPrefixes(Node, PrefixList);
  if (ShowMarkers) octets = ShowCrReferenceBytes(octets);
  return std::string(octets.begin(), octets.end());
}

// Elements in document order; the first one with an attribute named Id (any prefix).
struct Survey {
  xmlNodePtr FirstWithId = nullptr;
  std::vector<std::string> Prefixes;  // declared prefixes, at most two, for an inclusive list
  long Elements = 0;
};

Survey Look(xmlNodePtr Root) {
  Survey s;
  for (xmlNodePtr n = Root; n;) {
    if (n->type == XML_ELEMENT_NODE) {
      ++s.Elements;
      for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
        if (ns->prefix && s.Prefixes.size() < 2)
          s.Prefixes.push_back(reinterpret_cast<const char*>(ns->prefix));
      for (xmlAttrPtr a = n->properties; a && !s.FirstWithId; a = a->next)
        if (xmlStrEqual(a->name, reinterpret_cast<const xmlChar*>("Id"))) s.FirstWithId = n;
    }
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) && n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next) n = n->parent;
    if (n) n = n->next;
  }
  return s;
}

IXMLDOMNode Wrap(const IXMLDOMDocument& Doc, xmlNodePtr Node) {
  return Node ? LibxmlWrap(Doc, Node) : IXMLDOMNode(Doc);
}

// The element at the same position in document order in another parse of the same text.
xmlNodePtr Twin(xmlNodePtr From, xmlNodePtr FromRoot, xmlNodePtr ToRoot) {
  if (!From) return nullptr;
  long index = 0;
  for (xmlNodePtr n = FromRoot; n && n != From; ++index) {
    if (n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next) n = n->parent;
    if (n) n = n->next;
  }
  xmlNodePtr n = ToRoot;
  for (long i = 0; n && i < index; ++i) {
    if (n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next) n = n->parent;
    if (n) n = n->next;
  }
  return n;
}

void Compare(const IXMLDOMDocument& Plain, const IXMLDOMDocument& Hidden, xmlDocPtr Oracle,
             xmlNodePtr Root, bool Comments, const std::vector<std::string>& Inclusive) {
  xmlNodePtr oracleRoot = Twin(Root, DocNode(LibxmlDoc(Plain)), DocNode(Oracle));
  std::optional<std::string> theirs = Libxml2(Oracle, oracleRoot, Comments, Inclusive);
  if (!theirs) return;  // refused by libxml2 (a relative namespace URI, for example)
  std::string list;
  for (const std::string& p : Inclusive) list += p + " ";
  std::string ours;
  try {
    ours = Ours(Wrap(Plain, Root), Comments, list, false);
  } catch (const EkxXmlCanonicalizeError& e) {
    Fail(e.Message().c_str(), "", *theirs);
  }
  if (ours != *theirs) Fail(Root ? "subtree differs" : "document differs", ours, *theirs);
  xmlNodePtr twin = Twin(Root, DocNode(LibxmlDoc(Plain)), DocNode(LibxmlDoc(Hidden)));
  const std::string shown = Ours(Wrap(Hidden, twin), Comments, list, true);
  if (shown != *theirs) Fail("differs when loaded with markers", shown, *theirs);
}

}  // namespace

// libxml2 reports what it refuses on standard error; the refusals are expected here.
void Quiet(void*, const char*, ...) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlSetGenericErrorFunc(nullptr, Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  if (text.find(CrMarker) != std::string::npos) return 0;
  IXMLDOMDocument plain = IXMLDOMDocument::Create();
  if (!plain.loadXML(text)) return 0;
  const Survey survey = Look(DocNode(LibxmlDoc(plain)));
  const XmlDoc oracle = LibxmlRead(text);
  if (!oracle) Fail("libxml2 refuses what the DOM loads", "", text);
  if (Look(DocNode(oracle.get())).Elements != survey.Elements)
    Fail("libxml2 reads another structure", "", text);
  IXMLDOMDocument hidden = IXMLDOMDocument::Create();
  if (!hidden.loadXML(HideCrReferences(text))) Fail("loads only without markers", "", text);
  if (Look(DocNode(LibxmlDoc(hidden))).Elements != survey.Elements)
    Fail("markers change the structure", "", text);
  std::vector<std::string> inclusive = survey.Prefixes;
  inclusive.push_back("#default");
  for (bool comments : {false, true}) {
    Compare(plain, hidden, oracle.get(), nullptr, comments, {});
    if (survey.FirstWithId) Compare(plain, hidden, oracle.get(), survey.FirstWithId, comments, {});
  }
  Compare(plain, hidden, oracle.get(), survey.FirstWithId, false, inclusive);
  // Id values counted from the parse's list equal those of a walk (forced by a name that no
  // attribute of these inputs is checked for).
  if (CountIdValues(plain, "Id") != CountIdValues(plain, "\x01"))
    Fail("the parse's Id list counts otherwise than a walk", "", text);
  return 0;
}
