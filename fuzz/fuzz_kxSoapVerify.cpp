// Structure-aware fuzzing of the receiver's verification (SOAP structure, signatures, key infos
// and token references, timestamps): the seeds are the correctly signed messages of
// tests/data/soap/signed, verified with the clock at the corpus's date and without trust checks,
// and the mutator moves, copies, deletes and renames elements and attributes and edits Ids,
// URIs and algorithms. Besides crashes, leaks and hangs, for a message that verifies:
//  - changing white space between elements outside the signed subtrees and SignedInfo keeps it
//    verifying;
//  - changing a signed subtree so that its canonical form (the project's exclusive
//    canonicalizer, before and after) differs makes it fail.
#include "kxSoapCorpus.h"

#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

using namespace kx;
using namespace kxfuzz;

[[noreturn]] void Fail(const char* What, const std::string& Text) {
  std::fprintf(stderr, "%s\n--- message ---\n%s\n", What, Text.c_str());
  std::abort();
}

// Whether Signature is one the receiver checks: a child of the Security header for this
// receiver (no actor or role), directly in the envelope's Header.
bool CheckedSignature(const IXMLDOMNode& Signature) {
  const IXMLDOMNode security = Signature.parentNode();
  if (!security || security.nodeType() != NODE_ELEMENT || security.baseName() != "Security" ||
      security.namespaceURI() != kxns::WsseExtension)
    return false;
  for (const IXMLDOMAttribute& a : Attributes(security))
    if (a.baseName() == "actor" || a.baseName() == "role") return false;
  const IXMLDOMNode header = security.parentNode();
  if (!header || header.nodeType() != NODE_ELEMENT || header.baseName() != "Header") return false;
  const IXMLDOMNode envelope = header.parentNode();
  return envelope && envelope.parentNode() && envelope.parentNode().nodeType() == NODE_DOCUMENT;
}

// The Id values the signatures' references name ("#" and the Id). With Checked, only those of
// the signatures the receiver checks: a signature elsewhere (inside a header block, or for
// another actor) signs nothing the verdict rests on.
std::set<std::string> ReferencedIds(const IXMLDOMDocument& Document, bool Checked) {
  std::set<std::string> ids;
  for (const IXMLDOMNode& e : Elements(Document)) {
    if (e.baseName() != "Reference" || e.namespaceURI() != kxns::XmlDsig) continue;
    if (Checked) {
      const IXMLDOMNode signedInfo = e.parentNode();
      const IXMLDOMNode signature = signedInfo ? signedInfo.parentNode() : IXMLDOMNode();
      if (!signature || signedInfo.baseName() != "SignedInfo" ||
          signature.baseName() != "Signature" || signature.namespaceURI() != kxns::XmlDsig ||
          !CheckedSignature(signature))
        continue;
    }
    const std::string uri = IXMLDOMElement(e).getAttribute("URI");
    if (uri.size() > 1 && uri[0] == '#') ids.insert(uri.substr(1));
  }
  return ids;
}

// The elements whose Id (plain or the utility namespace's, as the receiver reads them) a
// reference names; with Loose, every element with any attribute of such a value that any
// reference names (a superset of what is signed); else the elements the checked signatures
// name by Id (a subset).
std::vector<IXMLDOMNode> SignedRoots(const IXMLDOMDocument& Document, bool Loose) {
  const std::set<std::string> ids = ReferencedIds(Document, !Loose);
  std::vector<IXMLDOMNode> roots;
  for (const IXMLDOMNode& e : Elements(Document)) {
    for (const IXMLDOMAttribute& a : Attributes(e)) {
      const bool idName = a.baseName() == "Id" &&
                          (a.namespaceURI().empty() || a.namespaceURI() == kxns::WsseUtility);
      if ((Loose || idName) && ids.count(a.value())) {
        roots.push_back(e);
        break;
      }
    }
  }
  return roots;
}

bool InsideAny(const IXMLDOMNode& Node, const std::vector<IXMLDOMNode>& Roots) {
  for (const IXMLDOMNode& r : Roots)
    if (IsInside(Node, r)) return true;
  return false;
}

bool InsideElement(const IXMLDOMNode& Node, const char* LocalName, const char* Namespace) {
  for (IXMLDOMNode p = Node; p; p = p.parentNode())
    if (p.nodeType() == NODE_ELEMENT && p.baseName() == LocalName && p.namespaceURI() == Namespace)
      return true;
  return false;
}

bool BlankText(const IXMLDOMNode& Node) {
  if (Node.nodeType() != NODE_TEXT) return false;
  const std::string data = Node.nodeValue();
  return !data.empty() && data.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool BetweenElements(const IXMLDOMNode& Node) {
  const IXMLDOMNode prev = Node.previousSibling(), next = Node.nextSibling();
  return (prev && prev.nodeType() == NODE_ELEMENT) || (next && next.nodeType() == NODE_ELEMENT);
}

std::string Canonical(const IXMLDOMNode& Node) {
  TkxCanonicalizer20010315ExclOmitComments c;
  const TkxByteArray octets = c.CanonicalizeWithPrefixes(Node, "");
  return std::string(octets.begin(), octets.end());
}

// White space between elements outside what is signed and outside SignedInfo changes: the
// message still verifies.
void CheckUnsignedWhitespace(const std::string& Text, size_t Choice) {
  IXMLDOMDocument document;
  if (!LoadMessageDocument(Text, document)) Fail("a verified message does not parse", Text);
  const std::vector<IXMLDOMNode> signedRoots = SignedRoots(document, true);
  std::vector<IXMLDOMNode> blanks;
  for (const IXMLDOMNode& n : Descendants(document.documentElement()))
    if (BlankText(n) && BetweenElements(n) && !InsideAny(n, signedRoots) &&
        !InsideElement(n, "SignedInfo", kxns::XmlDsig))
      blanks.push_back(n);
  if (blanks.empty()) return;
  IXMLDOMNode blank = blanks[Choice % blanks.size()];
  blank.nodeValue(Choice % 2 ? blank.nodeValue() + " \n\t" : std::string("\n"));
  const std::string changed = SaveMessageDocument(document);
  if (!Receiver().Verifies(changed)) Fail("no longer verifies after a white-space change", changed);
}

// A text or attribute inside a signed subtree (outside any signature in it) changes so that
// the subtree's canonical form differs: the message no longer verifies.
void CheckSignedChange(const std::string& Text, size_t Choice) {
  IXMLDOMDocument document;
  if (!LoadMessageDocument(Text, document)) return;
  const std::vector<IXMLDOMNode> roots = SignedRoots(document, false);
  if (roots.empty()) return;
  std::vector<std::string> before;
  for (const IXMLDOMNode& r : roots) before.push_back(Canonical(r));
  const IXMLDOMNode root = roots[Choice % roots.size()];
  std::vector<IXMLDOMNode> texts;
  for (const IXMLDOMNode& n : Descendants(root))
    if (n.nodeType() == NODE_TEXT && !InsideElement(n, "Signature", kxns::XmlDsig))
      texts.push_back(n);
  if (!texts.empty() && Choice % 3 != 0) {
    IXMLDOMNode t = texts[(Choice / 3) % texts.size()];
    t.nodeValue(t.nodeValue() + "x");
  } else {
    IXMLDOMElement(root).setAttribute("kxfuzz", "changed");
  }
  bool differs = false;
  for (size_t i = 0; i < roots.size(); ++i) differs = differs || Canonical(roots[i]) != before[i];
  if (!differs) return;
  const std::string changed = SaveMessageDocument(document);
  if (Receiver().Verifies(changed)) Fail("still verifies after a signed part changed", changed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Receiver();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize,
                                          unsigned int Seed) {
  return MutateMessage(Data, Size, MaxSize, Seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  if (!Receiver().Verifies(text)) return 0;
  // The DOM helpers stand for "&#xD;" by a marker text; a message that holds the marker itself
  // is verified but not edited.
  if (text.find(CrMarker) != std::string::npos) return 0;
  size_t choice = Size;
  for (size_t i = 0; i < Size; i += 7) choice = choice * 31 + Data[i];
  CheckUnsignedWhitespace(text, choice);
  CheckSignedChange(text, choice);
  return 0;
}
