// Namespace symbol table with copy-on-write levels, attribute order, prefix lists, the
// relative-namespace test and the UTF-8 writer.
#include <kxsoap/xml/kxXmlCanonicalizerUtils.h>

#include <kxsoap/platform/rtl/rtlUtf8.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kx {

// ---- TkxNameSpaceSymbEntry

TkxNameSpaceSymbEntry::TkxNameSpaceSymbEntry(std::string_view APrefix, std::string_view AUri,
                                             IXMLDOMAttribute ADeclaration, bool ARendered,
                                             std::string_view ALastRenderedUri)
    : FUri(MakeText(AUri)),
      FDeclaration(std::move(ADeclaration)),
      FRendered(ARendered),
      FPrefix(APrefix),
      FLastRenderedUri(ALastRenderedUri == AUri ? FUri : MakeText(ALastRenderedUri)) {}

// The URI texts are shared with Other by reference count, not copied, so cloning an entry for a
// changed level stays cheap. TPersistent starts fresh and takes nothing from Other.
TkxNameSpaceSymbEntry::TkxNameSpaceSymbEntry(const TkxNameSpaceSymbEntry& Other)
    : TPersistent(),
      FUri(Other.FUri),
      FDeclaration(Other.FDeclaration),
      FRendered(Other.FRendered),
      FPrefix(Other.FPrefix),
      FLastRenderedUri(Other.FLastRenderedUri) {}

// Leaves Other with null texts, which TextOf reads as empty.
TkxNameSpaceSymbEntry::TkxNameSpaceSymbEntry(TkxNameSpaceSymbEntry&& Other) noexcept
    : TPersistent(),
      FUri(std::move(Other.FUri)),
      FDeclaration(std::move(Other.FDeclaration)),
      FRendered(Other.FRendered),
      FPrefix(std::move(Other.FPrefix)),
      FLastRenderedUri(std::move(Other.FLastRenderedUri)) {}

void TkxNameSpaceSymbEntry::Assign(const TPersistent& Source) {
  if (const auto* entry = dynamic_cast<const TkxNameSpaceSymbEntry*>(&Source)) {
    FUri = entry->FUri;
    FDeclaration = entry->FDeclaration;
    FRendered = entry->FRendered;
    FPrefix = entry->FPrefix;
    FLastRenderedUri = entry->FLastRenderedUri;
    return;
  }
  TPersistent::Assign(Source);
}

// An empty text is stored as a null pointer, so undeclared or never written URIs need no
// allocation; TextOf turns the null back into an empty string.
TkxNameSpaceSymbEntry::TText TkxNameSpaceSymbEntry::MakeText(std::string_view Value) {
  return Value.empty() ? TText() : std::make_shared<const std::string>(Value);
}

const std::string& TkxNameSpaceSymbEntry::TextOf(const TText& Text) noexcept {
  static const std::string empty;
  return Text ? *Text : empty;
}

// ---- TkxSymbMap

TkxSymbMap::TRef::TRef(const TkxNameSpaceSymbEntry& Entry)
    : FNode(std::make_unique<TNode>(Entry).release()) {}

// The node is built under a unique_ptr, so a throwing constructor leaks nothing; release then
// hands the raw pointer to this reference, and Free deletes it.
TkxSymbMap::TRef::TRef(TkxNameSpaceSymbEntry&& Entry)
    : FNode(std::make_unique<TNode>(std::move(Entry)).release()) {}

void TkxSymbMap::TRef::Free() noexcept { std::unique_ptr<TNode> last(FNode); }

TkxSymbMap::~TkxSymbMap() = default;

// Copies the references rather than the entries, so both maps point at the same nodes until
// GetForChange or PutMoved replaces one of them.
void TkxSymbMap::Assign(const TPersistent& Source) {
  const auto* map = dynamic_cast<const TkxSymbMap*>(&Source);
  if (!map) {
    TPersistent::Assign(Source);
    return;
  }
  if (map != this) FEntries = map->FEntries;
}

namespace {

// Prefixes are short and mostly differ in length or first letter.
bool SamePrefix(const std::string& A, std::string_view B) noexcept {
  // The empty test must come before B[0], which may not be read on an empty view. "ds" against
  // "dx" passes length and first letter and is settled by compare.
  return A.size() == B.size() && (B.empty() || (A[0] == B[0] && A.compare(B) == 0));
}

}  // namespace

const TkxNameSpaceSymbEntry* TkxSymbMap::Get(std::string_view Prefix) const {
  for (const TRef& entry : FEntries)
    if (SamePrefix(entry.Get()->Prefix(), Prefix)) return entry.Get();
  return nullptr;
}

// Use this instead of Get when the entry will be modified: a node shared with a saved map is
// cloned first, so the enclosing level keeps its old state.
TkxNameSpaceSymbEntry* TkxSymbMap::GetForChange(std::string_view Prefix) {
  for (TRef& entry : FEntries) {
    if (!SamePrefix(entry.Get()->Prefix(), Prefix)) continue;
    if (entry.Shared()) entry = TRef(*entry.Get());
    return entry.Get();
  }
  return nullptr;
}

// Entry must not be null; its content is moved into the map and the emptied object is freed on
// return.
void TkxSymbMap::Put(std::string_view Prefix, std::unique_ptr<TkxNameSpaceSymbEntry> Entry) {
  PutMoved(Prefix, std::move(*Entry));
}

void TkxSymbMap::PutMoved(std::string_view Prefix, TkxNameSpaceSymbEntry&& Entry) {
  // Lookups compare the prefix held in the entry itself, so it has to match the key it is stored
  // under.
  if (Entry.Prefix() != Prefix) Entry.SetPrefix(Prefix);
  for (TRef& entry : FEntries) {
    if (entry.Get()->Prefix() == Prefix) {
      // The reference is replaced, not the node's content, so a saved map sharing the old node
      // still sees the old binding.
      entry = TRef(std::move(Entry));
      return;
    }
  }
  // Room for the few prefixes a document has in scope, so that a map's first bindings do not
  // grow it one at a time.
  if (FEntries.empty()) FEntries.reserve(8);
  FEntries.emplace_back(std::move(Entry));
}

// ---- TkxNameSpaceSymbTable

TkxNameSpaceSymbTable::TkxNameSpaceSymbTable() : FSymbols(std::make_unique<TkxSymbMap>()) {
  // The default namespace starts bound to the empty URI and marked as written. An xmlns="" on the
  // outermost element therefore yields nothing to write, while one below a written xmlns="urn:a"
  // does.
  FSymbols->PutMoved(kxc14n::DefaultNamespaceKey,
                     TkxNameSpaceSymbEntry(kxc14n::DefaultNamespaceKey, std::string_view(),
                                           IXMLDOMAttribute(), true, std::string_view()));
}

TkxNameSpaceSymbTable::~TkxNameSpaceSymbTable() = default;

// Copies nothing: the null stands for "unchanged in this level", and PrepareChange replaces it
// with a snapshot on the first change.
void TkxNameSpaceSymbTable::EnterLevel() {
  FSavedMaps.push_back(nullptr);
  FMapIsPrivate = false;
}

void TkxNameSpaceSymbTable::LeaveLevel() {
  if (FSavedMaps.empty()) return;
  std::unique_ptr<TkxSymbMap> saved = std::move(FSavedMaps.back());
  FSavedMaps.pop_back();
  if (saved) {
    // A level that changed something gets its enclosing map back. The discarded map is emptied,
    // which drops its references to entries, and is kept for PrepareChange to reuse.
    FSymbols->Clear();
    FSpareMaps.push_back(std::move(FSymbols));
    FSymbols = std::move(saved);
  }
  // The current map belongs to the level now innermost when that level saved its own copy
  // (or when no level is open); otherwise it is still the enclosing bindings and the next
  // change must copy it first.
  FMapIsPrivate = FSavedMaps.empty() || FSavedMaps.back() != nullptr;
}

// Must run before a change to FSymbols. While the map is not private a level has to be open,
// because the snapshot goes into the innermost slot of FSavedMaps.
void TkxNameSpaceSymbTable::PrepareChange() {
  if (FMapIsPrivate) return;
  std::unique_ptr<TkxSymbMap> copy;
  if (FSpareMaps.empty()) {
    copy = std::make_unique<TkxSymbMap>();
  } else {
    copy = std::move(FSpareMaps.back());
    FSpareMaps.pop_back();
  }
  // The snapshot goes to the saved slot while FSymbols stays the working map, so entry pointers
  // obtained before this call remain valid until the entry is replaced.
  copy->Assign(*FSymbols);
  FSavedMaps.back() = std::move(copy);
  FMapIsPrivate = true;
}

// Returns whether the binding changed. Example: p=urn:a is written, an inner element declares
// p=urn:b without writing it, and a deeper one declares p=urn:a again. The carried last written
// URI is still urn:a, so the new entry counts as written and is not repeated.
bool TkxNameSpaceSymbTable::DeclarePrefix(std::string_view Prefix, std::string_view Uri,
                                          const IXMLDOMAttribute& Declaration) {
  const TkxNameSpaceSymbEntry* old = FSymbols->Get(Prefix);
  if (old && old->Uri() == Uri) return false;
  TkxNameSpaceSymbEntry entry(Prefix, Uri, Declaration, false, std::string_view());
  if (old) {
    entry.FLastRenderedUri = old->FLastRenderedUri;
    // An enclosing output element already wrote this very binding.
    if (old->LastRenderedUri() == Uri) entry.FRendered = true;
  }
  PrepareChange();
  FSymbols->PutMoved(Prefix, std::move(entry));
  return true;
}

// Declares and marks as written in one step. The result is the attribute to output, or null when
// the output already has this binding in scope.
IXMLDOMAttribute TkxNameSpaceSymbTable::DeclareAndRenderPrefix(
    std::string_view Prefix, std::string_view Uri, const IXMLDOMAttribute& Declaration) {
  const TkxNameSpaceSymbEntry* old = FSymbols->Get(Prefix);
  if (old && old->Uri() == Uri) {
    if (old->Rendered()) return IXMLDOMAttribute();
    PrepareChange();
    // Fetched again after PrepareChange, because the node behind old may now be shared with the
    // snapshot and must be cloned before it is marked.
    TkxNameSpaceSymbEntry* entry = FSymbols->GetForChange(Prefix);
    entry->FLastRenderedUri = entry->FUri;
    entry->FRendered = true;
    return entry->Declaration();
  }
  // Worked out before PutMoved, which may free the node old points to.
  const bool alreadyWritten = old && old->LastRenderedUri() == Uri;
  TkxNameSpaceSymbEntry entry(Prefix, Uri, Declaration, true, Uri);
  // The table takes the new binding even when nothing needs writing, so later lookups see the
  // declaration now in scope.
  IXMLDOMAttribute result = alreadyWritten ? IXMLDOMAttribute() : Declaration;
  PrepareChange();
  FSymbols->PutMoved(Prefix, std::move(entry));
  return result;
}

// Completes a binding recorded by DeclarePrefix when its prefix is needed in the output. An
// unknown prefix and one already written both give null.
IXMLDOMAttribute TkxNameSpaceSymbTable::RenderPrefix(std::string_view Prefix) {
  const TkxNameSpaceSymbEntry* found = FSymbols->Get(Prefix);
  if (!found || found->Rendered()) return IXMLDOMAttribute();
  PrepareChange();
  // Changed in the level's own map: once the level is left the binding is unwritten again.
  TkxNameSpaceSymbEntry* entry = FSymbols->GetForChange(Prefix);
  entry->FRendered = true;
  entry->FLastRenderedUri = entry->FUri;
  return entry->Declaration();
}

// Gives the answer RenderPrefix would, but marks nothing, so repeated calls return the same
// declaration.
IXMLDOMAttribute TkxNameSpaceSymbTable::FindUnrenderedDeclaration(std::string_view Prefix) const {
  const TkxNameSpaceSymbEntry* entry = FSymbols->Get(Prefix);
  if (!entry || entry->Rendered()) return IXMLDOMAttribute();
  return entry->Declaration();
}

// ---- TkxCanonicalOutput

void TkxCanonicalOutput::TFree::operator()(char* P) const noexcept { std::free(P); }

// Doubles until Needed bytes fit behind the FSize bytes in use. With 65,536 allocated, 65,000 used
// and 1,000 needed, 536 are free, so the capacity becomes 131,072.
void TkxCanonicalOutput::Grow(std::size_t Needed) {
  std::size_t capacity = FCapacity ? FCapacity : 64 * 1024;
  while (capacity - FSize < Needed) capacity *= 2;
  Resize(capacity);
}

void TkxCanonicalOutput::Resize(std::size_t Capacity) {
  char* block = static_cast<char*>(std::realloc(FBuffer.get(), Capacity));
  // On failure realloc leaves the old block alone and FBuffer still owns it, so throwing here
  // loses no output.
  if (!block) throw std::bad_alloc();
  (void)FBuffer.release();
  // The old pointer had to be released first: realloc has already disposed of that block, and
  // reset would free it a second time.
  FBuffer.reset(block);
  FCapacity = Capacity;
}

// Bytes collected so far are discarded, so call this before writing starts.
void TkxCanonicalOutput::SetSink(TkxCanonicalSink* Sink, std::size_t ChunkSize) {
  FSink = Sink;
  FSize = 0;
  // In sink mode the capacity is also the piece size, so a buffer grown earlier has to be brought
  // to exactly ChunkSize.
  if (Sink && FCapacity != std::max<std::size_t>(ChunkSize, 1))
    Resize(std::max<std::size_t>(ChunkSize, 1));
}

void TkxCanonicalOutput::Flush() {
  if (!FSink || FSize == 0) return;
  // Emptied first: a sink that raises leaves nothing to be handed on twice.
  const std::size_t size = FSize;
  FSize = 0;
  FSink->Write(FBuffer.get(), size);
}

bool TkxCanonicalOutput::Spill(std::string_view Bytes) {
  // Without a sink this just makes room and returns false: Bytes have not been copied yet. True
  // means they were taken in full.
  if (!FSink) {
    Grow(Bytes.size());
    return false;
  }
  // The buffer is filled and handed on; whole chunks of what is left go to the sink directly,
  // the rest starts the next buffer.
  const char* from = Bytes.data();
  std::size_t left = Bytes.size();
  const std::size_t room = FCapacity - FSize;
  // Bytes must be at least as long as the free room, or this copy would read past their end. With
  // capacity 10, 7 used and 25 new bytes, 3 fill the buffer, 10 are flushed, two pieces of 10 go
  // out directly and 2 remain buffered.
  std::memcpy(FBuffer.get() + FSize, from, room);
  FSize = FCapacity;
  from += room;
  left -= room;
  Flush();
  for (; left >= FCapacity; from += FCapacity, left -= FCapacity) FSink->Write(from, FCapacity);
  if (left) std::memcpy(FBuffer.get(), from, left);
  FSize = left;
  return true;
}

// Leaves at least one byte free: flushing empties a buffer that SetSink made at least one byte
// long.
void TkxCanonicalOutput::MakeRoom() {
  if (FSink)
    Flush();
  else
    Grow(1);
}

// With a sink set, this holds just the bytes not yet flushed.
TkxByteArray TkxCanonicalOutput::ToBytes() const {
  // Copied in one pass (a sized array would be zeroed first).
  const auto* begin = reinterpret_cast<const uint8_t*>(FBuffer.get());
  return FSize ? TkxByteArray(begin, begin + FSize) : TkxByteArray();
}

// ---- TkxC14nAttribute and TkxAttrCompare

std::string TkxC14nAttribute::QualifiedName() const {
  if (QPrefix.empty()) return std::string(QLocal);
  std::string name;
  name.reserve(QPrefix.size() + 1 + QLocal.size());
  name.append(QPrefix).append(1, ':').append(QLocal);
  return name;
}

namespace {

int Ordinal(std::string_view A, std::string_view B) noexcept {
  const int c = A.compare(B);  // char_traits<char> compares as unsigned char: code point order
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Orders "p:l" against "q:m" without building the names.
int CompareQualified(const TkxC14nAttribute& A, const TkxC14nAttribute& B) {
  // Two unprefixed names are compared in place; otherwise the full names are built, because the
  // colon takes part in the order. "a-b:c" sorts before "a:z" since '-' precedes ':', though
  // prefix "a" alone would precede "a-b".
  if (A.QPrefix.empty() && B.QPrefix.empty()) return Ordinal(A.QLocal, B.QLocal);
  return Ordinal(A.QualifiedName(), B.QualifiedName());
}

// Declarations come first, then attributes without a namespace, then the rest by namespace URI and
// local name. So b:x in urn:1 precedes a:y in urn:2, whatever the prefixes.
int CompareViews(const TkxC14nAttribute& A, const TkxC14nAttribute& B) {
  const bool declA = A.IsDeclaration();
  const bool declB = B.IsDeclaration();
  if (declA && declB) {
    // The default-namespace declaration ("xmlns") sorts as the empty prefix: first.
    std::string_view a =
        A.LocalName == kxc14n::DefaultNamespaceKey ? std::string_view() : A.LocalName;
    std::string_view b =
        B.LocalName == kxc14n::DefaultNamespaceKey ? std::string_view() : B.LocalName;
    return Ordinal(a, b);
  }
  if (declA) return -1;
  if (declB) return 1;
  if (A.NamespaceURI.empty() != B.NamespaceURI.empty()) return A.NamespaceURI.empty() ? -1 : 1;
  if (A.NamespaceURI.empty()) return CompareQualified(A, B);
  if (int c = Ordinal(A.NamespaceURI, B.NamespaceURI)) return c;
  return Ordinal(A.LocalName, B.LocalName);
}

}  // namespace

int TkxAttrCompare::Compare(const TkxC14nAttribute& A, const TkxC14nAttribute& B) const {
  return CompareViews(A, B);
}

int TkxAttrCompare::Compare(const IXMLDOMAttribute& A, const IXMLDOMAttribute& B) const {
  // These strings must outlive the comparison, since the two attribute structures merely hold
  // views into them.
  const std::string nameA = A.name(), nameB = B.name();
  const std::string localA = GetAttributeLocalName(A), localB = GetAttributeLocalName(B);
  const std::string nsA = GetAttributeNamespaceURI(A), nsB = GetAttributeNamespaceURI(B);
  TkxC14nAttribute a, b;
  // The whole name goes into QLocal with QPrefix left empty, so CompareQualified can compare full
  // names directly.
  a.QLocal = nameA;
  a.LocalName = localA;
  a.NamespaceURI = nsA;
  a.Declaration = nsA == XmlnsNamespaceURI;
  b.QLocal = nameB;
  b.LocalName = localB;
  b.NamespaceURI = nsB;
  b.Declaration = nsB == XmlnsNamespaceURI;
  return CompareViews(a, b);
}

// ---- TkxInclusiveNamespaces, TkxC14nHelper

void TkxInclusiveNamespaces::ParsePrefixList(const std::string& Text, TStringList& List) {
  // An empty text leaves List as it was; other text replaces its content, even if it is all white
  // space.
  if (Text.empty()) return;
  List.Clear();
  std::size_t pos = 0;
  while (pos < Text.size()) {
    std::size_t end = Text.find_first_of(" \t\r\n", pos);
    if (end == std::string::npos) end = Text.size();
    // Adjacent separators give an empty piece, which is skipped. In "ds  #default" the pieces are
    // "ds", nothing, and "#default", which is stored under the table's default namespace key.
    if (end > pos) {
      std::string piece = Text.substr(pos, end - pos);
      List.Add(piece == "#default" ? std::string(kxc14n::DefaultNamespaceKey) : piece);
    }
    pos = end + 1;
  }
}

bool TkxC14nHelper::IsAbsoluteNamespace(std::string_view Uri) noexcept {
  // Looks for a colon after the first character without checking the scheme: "urn:a" passes, "a/b"
  // and ":a" do not. The empty URI, meaning no namespace, counts as absolute.
  return Uri.empty() || Uri.find(':', 1) != std::string_view::npos;
}

bool TkxC14nHelper::IsRelativeNamespace(std::string_view Uri) noexcept {
  return !IsAbsoluteNamespace(Uri);
}

// ---- TkxCanonicalizerUtfHelper

void TkxCanonicalizerUtfHelper::WriteUtf8(std::string_view Text, TkxCanonicalOutput& Output) {
  if (!Text.empty()) Output.Write(Text);
}

void TkxCanonicalizerUtfHelper::WriteUtf8(std::u16string_view Text, TkxCanonicalOutput& Output) {
  const char16_t* p = Text.data();
  const char16_t* const end = p + Text.size();
  while (p < end) {
    const utf8::TUtf16Sequence c = utf8::DecodeUtf16(p, end);
    WriteUtf8Char(c.CodePoint, Output);
    // A surrogate pair takes two units, so the step comes from the decoder.
    p += c.Length;
  }
}

void TkxCanonicalizerUtfHelper::WriteUtf8Char(char32_t Character, TkxCanonicalOutput& Output) {
  char bytes[4];
  // Encode returns the number of bytes it filled, at most four, and that becomes the length of the
  // view.
  Output.Write(std::string_view(bytes, utf8::Encode(Character, bytes)));
}

}  // namespace kx
