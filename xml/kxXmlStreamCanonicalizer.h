// Exclusive XML canonicalization of one element's subtree over the parser's event stream
// (platform/dom/domStream.h), with the DOM canonicalizer's rules and output: the bindings of
// the element's ancestors in scope, visibly utilized prefixes and the InclusiveNamespaces
// prefix list, the canonical attribute order and escaping. The octets leave in pieces through
// a callback, so the canonical form is never held whole.
#pragma once

#include <kxsoap/platform/dom/domStream.h>
#include <kxsoap/xml/kxXmlCanonicalizerUtils.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// One run: DeclareAncestor for each declaration of the element's ancestors (outermost first),
// then the element's events from its start tag to its end tag; Finished tells when the end tag
// has been written, and every octet has reached Write by then. With ShowCrReferences each
// CrMarker of the output leaves as "&#xD;", as the DOM digest writes it.
class TkxStreamCanonicalizer {
 public:
  using TWrite = std::function<void(std::string_view)>;
  TkxStreamCanonicalizer(bool IncludeComments, const std::string& PrefixList, bool ShowCrReferences,
                         TWrite Write);
  ~TkxStreamCanonicalizer();
  TkxStreamCanonicalizer(const TkxStreamCanonicalizer&) = delete;
  TkxStreamCanonicalizer& operator=(const TkxStreamCanonicalizer&) = delete;

  // Prefix empty for the default namespace.
  void DeclareAncestor(std::string_view Prefix, std::string_view Uri);
  // @throws EkxXmlCanonicalizeError for a relative namespace name declared in the subtree.
  void StartElement(const TXmlStreamElement& Element);
  void EndElement();
  void Characters(std::string_view Text);
  void Comment(std::string_view Text);
  void ProcessingInstruction(std::string_view Target, std::string_view Data);
  bool Finished() const { return FFinished; }

 private:
  struct TEntry {
    std::string Prefix;  // "xmlns" for the default namespace
    std::string Uri;
    bool Rendered = false;
    std::string LastRenderedUri;
  };
  TEntry* Find(std::string_view Prefix);
  void PrepareChange();
  void Declare(std::string_view Prefix, std::string_view Uri);
  void Flush(bool Final);

  bool FIncludeComments;
  bool FShowCr;
  TWrite FWrite;
  TStringList FInclusive;
  std::vector<TEntry> FMap;
  // The maps to restore when a level is left, with the level that saved each.
  std::vector<std::pair<int, std::vector<TEntry>>> FSaved;
  int FLevel = 0;
  bool FStarted = false;
  bool FFinished = false;
  std::vector<std::string> FOpenNames;
  TkxCanonicalOutput FOutput;
  // Per start tag, reused.
  std::vector<std::string_view> FUtilized;
  std::vector<TkxC14nAttribute> FAttributes;
  std::vector<std::string> FDeclStorage;
};

}  // namespace kx
