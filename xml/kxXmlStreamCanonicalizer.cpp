// Exclusive canonicalization over the event stream. The binding table follows the DOM
// canonicalizer's (TkxNameSpaceSymbTable): a binding is written once per output scope, a new
// binding that an enclosing output element already wrote counts as written, and a level that
// changes nothing copies nothing.
#include <kxsoap/xml/kxXmlStreamCanonicalizer.h>

#include <kxsoap/xml/kxXmlCanonicalizerBase.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

// Output is handed on in pieces of about this size.
constexpr std::size_t FlushSize = 64 * 1024;
// With the markers shown, this text is looked for in the finished output, not in the incoming
// events, so Flush has to cope with a marker that straddles two pieces.
constexpr std::string_view Marker = CrMarker;
constexpr std::string_view CrReference = "&#xD;";

}  // namespace

TkxStreamCanonicalizer::TkxStreamCanonicalizer(bool IncludeComments, const std::string& PrefixList,
                                               bool ShowCrReferences, TWrite Write)
    : FIncludeComments(IncludeComments), FShowCr(ShowCrReferences), FWrite(std::move(Write)) {
  TkxInclusiveNamespaces::ParsePrefixList(PrefixList, FInclusive);
  // The default namespace starts out bound to the empty URI and already written, so an unprefixed
  // element outside any namespace does not get a needless xmlns="".
  FMap.push_back({std::string(kxc14n::DefaultNamespaceKey), std::string(), true, std::string()});
}

TkxStreamCanonicalizer::~TkxStreamCanonicalizer() = default;

TkxStreamCanonicalizer::TEntry* TkxStreamCanonicalizer::Find(std::string_view Prefix) {
  for (TEntry& entry : FMap)
    if (entry.Prefix == Prefix) return &entry;
  return nullptr;
}

void TkxStreamCanonicalizer::PrepareChange() {
  // Level 0 holds the ancestors' bindings, which are never restored, so nothing is saved there.
  // Deeper down only the first change of a level copies the map: if levels 1 and 2 change nothing
  // and level 3 changes two prefixes, FSaved holds the single pair for level 3.
  if (FLevel == 0 || (!FSaved.empty() && FSaved.back().first == FLevel)) return;
  FSaved.emplace_back(FLevel, FMap);
}

// A declaration recorded unwritten (DeclarePrefix of the DOM table).
void TkxStreamCanonicalizer::Declare(std::string_view Prefix, std::string_view Uri) {
  TEntry* old = Find(Prefix);
  if (old && old->Uri == Uri) return;
  PrepareChange();
  old = Find(Prefix);
  if (old) {
    old->Uri = Uri;
    // LastRenderedUri survives a rebinding that was never written. Say an output element wrote p
    // as urn:a, its child declares p as urn:b without using it, and a grandchild declares p as
    // urn:a again: the output still has urn:a in force, so the binding counts as written and is
    // not repeated.
    old->Rendered = old->LastRenderedUri == Uri;
    return;
  }
  FMap.push_back({std::string(Prefix), std::string(Uri), false, std::string()});
}

void TkxStreamCanonicalizer::DeclareAncestor(std::string_view Prefix, std::string_view Uri) {
  const std::string_view key = Prefix.empty() ? kxc14n::DefaultNamespaceKey : Prefix;
  // The fixed xml binding stays out of the table, so no declaration is ever written for it.
  if (key == kxc14n::XmlPrefix && Uri == kxc14n::XmlNamespace) return;
  Declare(key, Uri);
}

// Declarations go into the table first, then the prefixes in use are collected, and only then are
// unwritten bindings turned into attributes. This order lets an element use a prefix that it
// declares itself.
void TkxStreamCanonicalizer::StartElement(const TXmlStreamElement& Element) {
  if (!FStarted) {
    FStarted = true;
    // An inherited empty default namespace counts as written.
    TEntry* inherited = Find(kxc14n::DefaultNamespaceKey);
    if (inherited && !inherited->Rendered && inherited->Uri.empty()) {
      inherited->Rendered = true;
      inherited->LastRenderedUri.clear();
    }
  }
  // The level is raised before any declaration is recorded, so that PrepareChange saves the outer
  // map under this element's level and EndElement can put it back.
  ++FLevel;
  FUtilized.clear();
  FAttributes.clear();
  FDeclStorage.clear();
  // Prefixes of the inclusive list count as used by every element. One without a binding is passed
  // over in the loop below.
  for (int i = 0; i < FInclusive.Count(); ++i) FUtilized.push_back(FInclusive[i]);
  for (const TXmlStreamNamespace& ns : *Element.Namespaces) {
    const std::string_view key = ns.Prefix.empty() ? kxc14n::DefaultNamespaceKey : ns.Prefix;
    if (key == kxc14n::XmlPrefix && ns.URI == kxc14n::XmlNamespace) continue;
    const TEntry* old = Find(key);
    if (old && old->Uri == ns.URI) continue;
    Declare(key, ns.URI);
    // Only a declaration that changes a binding gets this far. An empty URI, which removes the
    // default namespace, is not relative.
    if (TkxC14nHelper::IsRelativeNamespace(ns.URI)) Raise(c14n_err::RelativeNamespace);
  }
  long index = 0;
  for (const TXmlStreamAttribute& a : *Element.Attributes) {
    TkxC14nAttribute& view = FAttributes.emplace_back();
    view.QPrefix = a.Prefix;
    view.QLocal = a.LocalName;
    view.Prefix = a.Prefix;
    view.LocalName = a.LocalName;
    view.NamespaceURI = a.NamespaceURI;
    view.Value = a.Value;
    view.Index = index++;
    // An attribute without a prefix is in no namespace, so it does not make the default namespace
    // count as used.
    if (!a.Prefix.empty() && a.Prefix != kxc14n::XmlPrefix &&
        a.Prefix != kxc14n::DefaultNamespaceKey)
      FUtilized.push_back(a.Prefix);
  }
  const bool prefixed = !Element.NamespaceURI.empty() && !Element.Prefix.empty();
  // An element without a prefix uses the default namespace even when it is in none: inside an
  // element written with xmlns="urn:a", it needs xmlns="" to leave that namespace.
  FUtilized.push_back(prefixed ? Element.Prefix : kxc14n::DefaultNamespaceKey);
  // The declarations written here keep their own text: the table may move while they wait.
  FDeclStorage.reserve(FUtilized.size() * 2);
  for (const std::string_view prefix : FUtilized) {
    TEntry* entry = Find(prefix);
    // FUtilized may name a prefix several times. The first pass marks the binding as written, so
    // later ones skip it and the declaration appears once.
    if (!entry || entry->Rendered) continue;
    // Marking a binding as written is a change of this level too. If a parent declares p but does
    // not use it, its children p:x and p:y must each write the declaration, so the mark left by
    // p:x has to vanish at its end tag.
    PrepareChange();
    entry = Find(prefix);
    entry->Rendered = true;
    entry->LastRenderedUri = entry->Uri;
    TkxC14nAttribute& view = FAttributes.emplace_back();
    // Each prefix adds at most two strings, which the reservation above covers. A reallocation
    // here would leave the views of earlier declarations dangling.
    const std::string& local = FDeclStorage.emplace_back(entry->Prefix);
    const std::string& value = FDeclStorage.emplace_back(entry->Uri);
    if (local == kxc14n::DefaultNamespaceKey) {
      view.QLocal = kxc14n::DefaultNamespaceKey;
      view.LocalName = kxc14n::DefaultNamespaceKey;
    } else {
      view.QPrefix = kxc14n::DefaultNamespaceKey;
      view.Prefix = kxc14n::DefaultNamespaceKey;
      view.QLocal = local;
      view.LocalName = local;
    }
    view.NamespaceURI = XmlnsNamespaceURI;
    view.Value = value;
    view.Declaration = true;
  }
  const TkxAttrCompare compare;
  std::sort(FAttributes.begin(), FAttributes.end(),
            [&](const TkxC14nAttribute& A, const TkxC14nAttribute& B) {
              return compare.Compare(A, B) < 0;
            });
  // The end tag event brings no name, so the qualified name is kept on a stack until EndElement.
  std::string& name = FOpenNames.emplace_back();
  if (!Element.Prefix.empty()) {
    name.assign(Element.Prefix);
    name += ':';
  }
  name += Element.LocalName;
  FOutput.Write('<');
  FOutput.Write(name);
  for (const TkxC14nAttribute& a : FAttributes)
    TkxCanonicalizerBase::WriteAttribute(a.QualifiedName(), a.Value, FOutput);
  // An element without content also gets a full start tag, since canonical XML writes <a></a> and
  // not <a/>.
  FOutput.Write('>');
  Flush(false);
}

void TkxStreamCanonicalizer::EndElement() {
  FOutput.Write(std::string_view("</"));
  FOutput.Write(FOpenNames.back());
  FOutput.Write('>');
  FOpenNames.pop_back();
  // A level that changed nothing has no saved map. The top of FSaved then belongs to an outer
  // level and must stay.
  if (!FSaved.empty() && FSaved.back().first == FLevel) {
    FMap = std::move(FSaved.back().second);
    FSaved.pop_back();
  }
  --FLevel;
  if (FLevel == 0) {
    FFinished = true;
    Flush(true);
  } else {
    Flush(false);
  }
}

void TkxStreamCanonicalizer::Characters(std::string_view Text) {
  TkxCanonicalizerBase::WriteText(Text, FOutput);
  Flush(false);
}

void TkxStreamCanonicalizer::Comment(std::string_view Text) {
  if (!FIncludeComments) return;
  // Canonical XML puts line feeds next to comments and processing instructions only outside the
  // document element. The events here come from within one element, so the position is fixed.
  TkxCanonicalizerBase::WriteComment(Text, FOutput, dpInsideDocumentElement);
  Flush(false);
}

void TkxStreamCanonicalizer::ProcessingInstruction(std::string_view Target, std::string_view Data) {
  TkxCanonicalizerBase::WriteProcessingInstruction(Target, Data, FOutput, dpInsideDocumentElement);
  Flush(false);
}

// Hands on what the buffer holds. With the markers shown, each complete marker is replaced
// and the last bytes, which may begin a marker that the next piece completes, stay behind.
void TkxStreamCanonicalizer::Flush(bool Final) {
  if (!Final && FOutput.Size() < FlushSize) return;
  std::string_view data = FOutput.View();
  std::size_t keep = 0;
  if (FShowCr) {
    std::string shown;
    std::size_t from = 0;
    for (std::size_t at = data.find(Marker); at != std::string_view::npos;
         at = data.find(Marker, from)) {
      shown.append(data.substr(from, at - from));
      shown.append(CrReference);
      from = at + Marker.size();
    }
    // Even a marker at offset 0 moves from past it, so from is 0 only when none was found and the
    // buffer can stay as it is.
    if (from > 0) {
      shown.append(data.substr(from));
      FOutput.Clear();
      FOutput.Write(shown);
      // Rewriting may have reallocated the buffer, so the view is taken again.
      data = FOutput.View();
    }
    // Complete markers are gone by now, so an unfinished one can fill at most one byte less than
    // its length. The final flush keeps nothing back, as no more text can complete it.
    if (!Final) keep = std::min(data.size(), Marker.size() - 1);
  }
  if (data.size() > keep) FWrite(data.substr(0, data.size() - keep));
  // The tail is copied out first because data points into the very buffer that is cleared and
  // written again.
  const std::string tail(data.substr(data.size() - keep));
  FOutput.Clear();
  FOutput.Write(tail);
}

}  // namespace kx
