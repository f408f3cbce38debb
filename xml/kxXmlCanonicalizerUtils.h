// What exclusive XML canonicalization needs besides its traversal: the scoped table of namespace
// bindings already written, the canonical attribute order, the InclusiveNamespaces prefix list,
// the relative-namespace test, the growing octet buffer with its UTF-8 writer, and the error type.
//
// Text is UTF-8 throughout (the DOM's own form); UTF-16 enters only through the UTF-8 writer's
// wide overloads. Prefixes are keys of the table: "xmlns" stands for the default namespace.
#pragma once

#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/text/kxUtils.h>
#include <kxsoap/xml/kxXmlCanonicalSink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

// Raised by the canonicalizer with one of its fixed errors (KX_C14N_ERRORS).
class EkxXmlCanonicalizeError : public Exception {
 public:
  using Exception::Exception;
  // The error's code (the same value as ErrorCode).
  int32_t Code() const noexcept { return ErrorCode(); }
};

// The fixed errors of the canonicalizer.
#define KX_C14N_ERRORS(X)                                                                \
  X(EkxXmlCanonicalizeError, IllegalNodeType, -10, "Illegal node type during traversal") \
  X(EkxXmlCanonicalizeError, RelativeNamespace, -11, "Relative namespace found")

namespace c14n_err {
KX_C14N_ERRORS(KX_ERROR_DEF)
}  // namespace c14n_err

// The canonicalizer's texts and codes by name.
namespace kxc14nmsg {
KX_C14N_ERRORS(KX_ERROR_TEXT_CODE)
}  // namespace kxc14nmsg

namespace kxc14n {
// The symbol-table key of the default namespace, and the xml prefix's fixed binding.
inline constexpr std::string_view DefaultNamespaceKey = "xmlns";
inline constexpr std::string_view XmlPrefix = "xml";
inline constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";
}  // namespace kxc14n

// One binding of a prefix: the URI, the declaring attribute (written when the binding is
// rendered), whether it counts as written in the current output scope, and the URI an
// enclosing output element last wrote for the prefix. Assign copies every field; the
// declaration handle is shared, not copied.
class TkxNameSpaceSymbEntry : public TPersistent {
 public:
  TkxNameSpaceSymbEntry() = default;
  TkxNameSpaceSymbEntry(std::string_view APrefix, std::string_view AUri,
                        IXMLDOMAttribute ADeclaration, bool ARendered,
                        std::string_view ALastRenderedUri);
  // A copy of every field (as Assign).
  TkxNameSpaceSymbEntry(const TkxNameSpaceSymbEntry& Other);
  TkxNameSpaceSymbEntry(TkxNameSpaceSymbEntry&& Other) noexcept;

  void Assign(const TPersistent& Source) override;

  const std::string& Uri() const { return TextOf(FUri); }
  void SetUri(std::string_view Value) { FUri = MakeText(Value); }
  const IXMLDOMAttribute& Declaration() const { return FDeclaration; }
  void SetDeclaration(const IXMLDOMAttribute& Value) { FDeclaration = Value; }
  bool Rendered() const { return FRendered; }
  void SetRendered(bool Value) { FRendered = Value; }
  // The key of the binding; a map keeps the entry under it.
  const std::string& Prefix() const { return FPrefix; }
  void SetPrefix(std::string_view Value) { FPrefix = Value; }
  // Empty when no enclosing output element wrote the prefix.
  const std::string& LastRenderedUri() const { return TextOf(FLastRenderedUri); }
  void SetLastRenderedUri(std::string_view Value) { FLastRenderedUri = MakeText(Value); }

 private:
  friend class TkxNameSpaceSymbTable;
  // URIs are immutable and shared by copies of an entry (empty: none).
  using TText = std::shared_ptr<const std::string>;
  static TText MakeText(std::string_view Value);
  static const std::string& TextOf(const TText& Text) noexcept;

  TText FUri;
  IXMLDOMAttribute FDeclaration;
  bool FRendered = false;
  std::string FPrefix;
  TText FLastRenderedUri;
};

// Prefix (exact, case-sensitive) to an owned entry. Assign from another map gives an independent
// copy: the entries are shared until one of the maps changes them (GetForChange copies a shared
// entry first), so a copy costs one allocation however many prefixes are in scope. A map and
// the maps copied from it are used by one thread (the sharing is counted without atomics).
class TkxSymbMap : public TPersistent {
 public:
  TkxSymbMap() = default;
  ~TkxSymbMap() override;

  void Assign(const TPersistent& Source) override;

  // The entry of the prefix, or nullptr.
  const TkxNameSpaceSymbEntry* Get(std::string_view Prefix) const;
  // The entry of the prefix to change in this map only, or nullptr.
  TkxNameSpaceSymbEntry* GetForChange(std::string_view Prefix);
  // Adds the pair, or frees the prefix's old entry and stores Entry in its place. The entry is
  // kept under its Prefix, which is set to Prefix.
  void Put(std::string_view Prefix, std::unique_ptr<TkxNameSpaceSymbEntry> Entry);
  void Clear() noexcept { FEntries.clear(); }
  int Count() const { return static_cast<int>(FEntries.size()); }

 private:
  friend class TkxNameSpaceSymbTable;
  // As Put, taking the entry's fields over instead of copying them (a new binding of a run).
  void PutMoved(std::string_view Prefix, TkxNameSpaceSymbEntry&& Entry);

  // A counted reference to an entry that copies of a map share; the last reference frees it.
  // Lookups and copies are on the hot path of canonicalization, hence inline.
  class TRef {
   public:
    explicit TRef(const TkxNameSpaceSymbEntry& Entry);
    explicit TRef(TkxNameSpaceSymbEntry&& Entry);
    TRef(const TRef& Other) noexcept : FNode(Other.FNode) { ++FNode->Refs; }
    TRef(TRef&& Other) noexcept : FNode(Other.FNode) { Other.FNode = nullptr; }
    TRef& operator=(TRef Other) noexcept {
      std::swap(FNode, Other.FNode);
      return *this;
    }
    ~TRef() {
      if (FNode && --FNode->Refs == 0) Free();
    }
    TkxNameSpaceSymbEntry* Get() const noexcept { return &FNode->Entry; }
    bool Shared() const noexcept { return FNode->Refs > 1; }

   private:
    struct TNode {
      explicit TNode(const TkxNameSpaceSymbEntry& AEntry) : Entry(AEntry) {}
      explicit TNode(TkxNameSpaceSymbEntry&& AEntry) noexcept : Entry(std::move(AEntry)) {}
      TkxNameSpaceSymbEntry Entry;
      long Refs = 1;  // one run is single-threaded: a plain count
    };
    void Free() noexcept;
    TNode* FNode;
  };
  // Keyed by each entry's Prefix. Few prefixes are in scope at once: a linear search is
  // fastest.
  std::vector<TRef> FEntries;
};

// The namespace bindings of one canonicalization run, in nesting levels (one per output element,
// document or document fragment). The current map is copied only at the first change within a
// level and restored by swapping maps when the level is left, so a level that declares nothing
// allocates nothing. A new table binds the default namespace to the empty URI, already written.
class TkxNameSpaceSymbTable {
 public:
  TkxNameSpaceSymbTable();
  ~TkxNameSpaceSymbTable();
  TkxNameSpaceSymbTable(const TkxNameSpaceSymbTable&) = delete;
  TkxNameSpaceSymbTable& operator=(const TkxNameSpaceSymbTable&) = delete;

  void EnterLevel();
  // Closes the innermost level, restoring the bindings in force before it (no effect when no
  // level is open).
  void LeaveLevel();
  // Records a declaration seen on an element; true when it binds the prefix to a different URI
  // than before. A new binding that an enclosing output element already wrote counts as
  // rendered.
  bool DeclarePrefix(std::string_view Prefix, std::string_view Uri,
                     const IXMLDOMAttribute& Declaration);
  // Records a declaration as written; returns the declaration when it has to be written, an
  // empty handle otherwise.
  IXMLDOMAttribute DeclareAndRenderPrefix(std::string_view Prefix, std::string_view Uri,
                                          const IXMLDOMAttribute& Declaration);
  // When the prefix has an unwritten binding: marks it written (for the current level only) and
  // returns its declaring attribute; an empty handle otherwise.
  IXMLDOMAttribute RenderPrefix(std::string_view Prefix);
  // The declaring attribute of an unwritten binding of the prefix, changing nothing.
  IXMLDOMAttribute FindUnrenderedDeclaration(std::string_view Prefix) const;

  // The bindings in force.
  const TkxSymbMap& Symbols() const { return *FSymbols; }
  // Open levels.
  int Levels() const { return static_cast<int>(FSavedMaps.size()); }

 private:
  void PrepareChange();
  std::unique_ptr<TkxSymbMap> FSymbols;
  std::vector<std::unique_ptr<TkxSymbMap>> FSpareMaps;  // maps of left levels, for reuse
  // One slot per open level: empty, or the map to restore when the level is left.
  std::vector<std::unique_ptr<TkxSymbMap>> FSavedMaps;
  bool FMapIsPrivate = true;  // FSymbols may be changed in place
};

// One attribute or namespace declaration of an element as canonical output reads it. The views
// point into the DOM (or into storage the canonicalizer keeps for the element being written).
// Qualified name: QPrefix ":" QLocal, or QLocal alone when QPrefix is empty.
struct TkxC14nAttribute {
  std::string_view QPrefix;
  std::string_view QLocal;
  // The prefix as the DOM reports it ("xmlns" for a prefixed declaration, empty for the
  // default one).
  std::string_view Prefix;
  // GetAttributeLocalName: the local name; the declared prefix or "xmlns" for a declaration.
  std::string_view LocalName;
  // GetAttributeNamespaceURI: the xmlns URI for declarations.
  std::string_view NamespaceURI;
  std::string_view Value;
  // Position among the element's attributes in DOM order (declarations first).
  long Index = 0;
  // A namespace declaration: its namespace URI is the xmlns URI.
  bool Declaration = false;

  bool IsDeclaration() const noexcept { return Declaration; }
  std::string QualifiedName() const;
};

// The canonical order of attributes: the default-namespace declaration, prefixed declarations by
// prefix, attributes without namespace by qualified name, then namespaced attributes by
// namespace URI and local name. Comparison is by code point (UTF-8 byte order), no locale.
class TkxAttrCompare {
 public:
  // Negative when A sorts before B, zero when equal, positive otherwise.
  int Compare(const IXMLDOMAttribute& A, const IXMLDOMAttribute& B) const;
  int Compare(const TkxC14nAttribute& A, const TkxC14nAttribute& B) const;
};

// The InclusiveNamespaces PrefixList of exclusive canonicalization.
class TkxInclusiveNamespaces {
 public:
  // An empty Text leaves List unchanged. Otherwise List is cleared and filled with the pieces of
  // Text split at tab, line feed, carriage return and space; "#default" becomes "xmlns" (the
  // default namespace's key). Empty pieces are dropped: they would match no prefix.
  static void ParsePrefixList(const std::string& Text, TStringList& List);
};

// Namespace URIs in canonical output must be absolute.
class TkxC14nHelper {
 public:
  // True for an empty URI and for one with a colon after its first character (a scheme).
  static bool IsAbsoluteNamespace(std::string_view Uri) noexcept;
  static bool IsRelativeNamespace(std::string_view Uri) noexcept;
};

// The octet buffer that canonical output is appended to. Without a sink it grows and holds the
// whole canonical form; with one it is a bounded buffer that is handed to the sink whenever it
// is full (and by Flush), so the sink receives the output in pieces of at most the chunk size.
class TkxCanonicalOutput {
 public:
  TkxCanonicalOutput() = default;
  TkxCanonicalOutput(const TkxCanonicalOutput&) = delete;
  TkxCanonicalOutput& operator=(const TkxCanonicalOutput&) = delete;

  void Write(std::string_view Bytes) {
    const std::size_t n = Bytes.size();
    if (n > FCapacity - FSize && Spill(Bytes)) return;
    char* to = FBuffer.get() + FSize;
    const char* from = Bytes.data();
    // Names, references and most values are short: two overlapping fixed-size moves instead
    // of a call.
    if (n > 16 && n <= 32) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
    FSize += n;
  }
  void Write(char Byte) {
    if (FSize == FCapacity) MakeRoom();
    FBuffer.get()[FSize++] = Byte;
  }
  std::size_t Size() const noexcept { return FSize; }
  std::string_view View() const noexcept { return std::string_view(FBuffer.get(), FSize); }
  TkxByteArray ToBytes() const;
  void Clear() noexcept { FSize = 0; }

  // Sends what follows to Sink in pieces of at most ChunkSize (at least 1) bytes, or, for
  // nullptr, keeps it all again. Empties the buffer; with a sink, its capacity becomes ChunkSize.
  void SetSink(TkxCanonicalSink* Sink, std::size_t ChunkSize);
  TkxCanonicalSink* Sink() const noexcept { return FSink; }
  // Hands what the buffer holds to the sink (nothing without one).
  void Flush();

 private:
  struct TFree {
    void operator()(char* P) const noexcept;
  };
  // For bytes that do not fit: without a sink the buffer grows and false is returned (the
  // caller appends them); with one the bytes are written through the buffer and true returned.
  bool Spill(std::string_view Bytes);
  // Room for one more byte: growth, or a flush to the sink.
  void MakeRoom();
  // Grows by reallocation: large blocks are remapped rather than copied.
  void Grow(std::size_t Needed);
  void Resize(std::size_t Capacity);
  std::unique_ptr<char, TFree> FBuffer;
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
  TkxCanonicalSink* FSink = nullptr;
};

// Writes text as UTF-8 octets.
class TkxCanonicalizerUtfHelper {
 public:
  // UTF-8 text is written as it is.
  static void WriteUtf8(std::string_view Text, TkxCanonicalOutput& Output);
  // UTF-16 text: a surrogate pair becomes one four-byte sequence; a lone surrogate, which no
  // character encodes, is written as U+FFFD.
  static void WriteUtf8(std::u16string_view Text, TkxCanonicalOutput& Output);
  // One character (a code point; a surrogate code point is written as U+FFFD).
  static void WriteUtf8Char(char32_t Character, TkxCanonicalOutput& Output);
};

}  // namespace kx
