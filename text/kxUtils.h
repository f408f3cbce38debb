// Shared building blocks: byte and integer arrays, the owned byte buffer TkxBinaryData, the UTF-16
// string list TWideStringList, string-list and interface-list helpers, and free functions for
// hexadecimal text, byte arrays, quoting, date conversion and system error texts.
#pragma once

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/text/kxCharUtils.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kx {

class TComponent;
class TStream;

using TkxByteArray = std::vector<uint8_t>;
using TkxIntArray = std::vector<int32_t>;
using TkxShortArray = std::vector<int16_t>;

// Progress of a long operation: bytes dealt with so far, of the total.
using TkxProgressEvent =
    std::function<void(TComponent* Sender, int64_t ABytesProceed, int64_t ATotalBytes)>;

// An owned block of bytes with its count and the character set used for text conversion.
// Subclasses may override AllocData/FreeData (for example to wipe secrets); such a subclass must
// call Release in its own destructor, since the base destructor only reaches the base FreeData.
class TkxBinaryData {
 public:
  TkxBinaryData();
  explicit TkxBinaryData(int32_t ASize);
  explicit TkxBinaryData(const std::string& ACharSet);
  TkxBinaryData(const TkxBinaryData&) = delete;
  TkxBinaryData& operator=(const TkxBinaryData&) = delete;
  virtual ~TkxBinaryData();

  // Release, then a new block of ASize bytes (none for ASize <= 0), zero-filled.
  void Allocate(int32_t ASize);
  // Frees the block; Size becomes 0.
  void Release();
  // Copies Count bytes from Index (cut to what the array holds); nothing available gives an
  // empty buffer.
  void FromBytes(const TkxByteArray& Bytes);
  void FromBytes(const TkxByteArray& Bytes, int32_t Index, int32_t Count);
  TkxByteArray ToBytes() const;
  // Text through TkxTranslator in CharSet.
  void FromText(const std::string& Text);
  std::string ToText() const;
  // The block read as little-endian UTF-16 (Size div 2 code units), without one final zero unit.
  std::u16string ToWideText() const;
  // Reads Count bytes (default: the rest of the stream) from the stream's position; the count is
  // cut to what remains. A stream without a size (a pipe) is read until it ends or Count bytes
  // have come.
  void LoadFromStream(TStream& Stream);
  void LoadFromStream(TStream& Stream, int64_t Count);
  void SaveToStream(TStream& Stream) const;
  // Makes Size smaller; the block itself stays.
  void Truncate(int32_t NewSize);

  // One byte of the block; an index outside 0..Size-1 raises EListError.
  uint8_t& operator[](int32_t Index);
  uint8_t operator[](int32_t Index) const;

  uint8_t* Memory() { return FMemory; }
  const uint8_t* Memory() const { return FMemory; }
  int32_t Size() const { return FSize; }
  const std::string& CharSet() const { return FCharSet; }
  void SetCharSet(const std::string& Value) { FCharSet = Value; }

 protected:
  // Gives a block back to, and takes one of ASize bytes from, the general heap.
  virtual void FreeData(uint8_t* Block);
  virtual uint8_t* AllocData(int32_t ASize);

 private:
  uint8_t* FMemory = nullptr;  // owned; obtained from AllocData, returned through FreeData
  int32_t FSize = 0;
  std::string FCharSet;
};

// An ordered list of UTF-16 strings, each with an attached value (an object pointer or a number,
// never owned); optionally kept sorted by code unit.
class TWideStringList : public TPersistent {
 public:
  TWideStringList() = default;
  ~TWideStringList() override = default;

  // From another TWideStringList or from a byte-string list (lines converted from native text);
  // anything else raises the copy error.
  void Assign(const TPersistent& Source) override;

  // Raise EListError "List index out of bounds (%d)" for a bad index.
  virtual const std::u16string& Get(int Index) const;
  virtual intptr_t GetObject(int Index) const;
  // Raise EListError "Operation not allowed on sorted list" when Sorted.
  virtual void Put(int Index, const std::u16string& S);
  virtual void PutObject(int Index, intptr_t Object);
  // -1, 0 or 1, code unit by code unit.
  virtual int CompareStrings(const std::u16string& A, const std::u16string& B) const;
  virtual void SetCapacity(int NewCapacity);

  virtual int Add(const std::u16string& S);
  // Sorted: Duplicates decides for an existing string (ignore returns the existing index,
  // error raises EListError "String list does not allow duplicates", accept inserts).
  virtual int AddObject(const std::u16string& S, intptr_t Object);
  // Appends the lines of a byte-string list converted from native text, with their values.
  virtual void AddStrings(const TStringList& Strings);
  virtual void AddWideStrings(const TWideStringList& Strings);
  virtual void Clear();
  virtual void Delete(int Index);
  // Binary search of a sorted list: true with the first equal entry's index, or false with the
  // insertion point.
  virtual bool Find(const std::u16string& S, int& Index) const;
  virtual int IndexOf(const std::u16string& S) const;
  // The first entry holding NameValueSeparator whose text before it equals Name.
  virtual int IndexOfName(const std::u16string& Name) const;
  virtual int IndexOfObject(intptr_t Object) const;
  virtual void Insert(int Index, const std::u16string& S);
  virtual void InsertObject(int Index, const std::u16string& S, intptr_t Object);
  virtual void Move(int CurIndex, int NewIndex);
  // Quicksort of an unsorted list; equal entries may change order.
  virtual void Sort();

  void Exchange(int Index1, int Index2);
  const std::u16string& operator[](int Index) const { return Get(Index); }
  int Count() const { return static_cast<int>(FItems.size()); }
  int Capacity() const { return FCapacity; }
  bool Sorted() const { return FSorted; }
  // Sorts the list when turned on.
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  char16_t NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t Value) { FNameValueSeparator = Value; }

 protected:
  // Puts an entry at Index without checks, growing the capacity as needed.
  virtual void InsertRawItem(int Index, const std::u16string& S, intptr_t Object);

 private:
  struct Item {
    std::u16string S;
    intptr_t Object;
  };
  void CheckIndex(int Index) const;
  void Grow();
  std::vector<Item> FItems;
  int FCapacity = 0;
  bool FSorted = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  char16_t FNameValueSeparator = u'=';
};

// Lines of a byte-string list to and from a stream in a character set, and case-insensitive
// search. The list is borrowed. Each operation also exists as a class-level function taking the
// list first.
class TkxStringsUtils {
 public:
  explicit TkxStringsUtils(TStrings* AStrings = nullptr,
                           const std::string& ACharSet = std::string());

  // Whole: the first line equal to S ignoring ASCII case; otherwise the first line containing S
  // ignoring ASCII case; -1 when none.
  int IndexOfString(const std::string& S, bool Whole) const;
  // Makes the bytes from the stream's position to its end (a stream without a size: all it
  // gives), decoded in CharSet, the list's text (lines end at CR LF, CR or LF). No bytes leave
  // the list unchanged.
  void StreamToLines(TStream& Stream) const;
  // Writes the list's text (each line followed by CR LF) encoded in CharSet; nothing when empty.
  void LinesToStream(TStream& Stream) const;

  static int IndexOfString(const TStrings& Strings, const std::string& S, bool Whole);
  static void StreamToLines(TStrings& Strings, TStream& Stream, const std::string& CharSet);
  static void LinesToStream(const TStrings& Strings, TStream& Stream, const std::string& CharSet);

  TStrings* Strings() const { return FStrings; }
  void SetStrings(TStrings* Value) { FStrings = Value; }
  const std::string& CharSet() const { return FCharSet; }
  void SetCharSet(const std::string& Value) { FCharSet = Value; }

 private:
  TStrings& List() const;
  TStrings* FStrings;
  std::string FCharSet;
};

// Sorts lists of reference-counted handles (DOM nodes and the like) with a comparison callback.
class TkxInterfaceListHelper {
 public:
  // The callback gets the user data and two entries and returns negative, zero or positive.
  template <class T>
  using TCompare = std::function<int(void* UserData, const T& A, const T& B)>;

  // Sorts List in place (quicksort; equal entries may change order).
  template <class T>
  static void SortInterfaceList(std::vector<T>& List, const TCompare<T>& Compare, void* UserData) {
    SortIndexRange(
        static_cast<int>(List.size()),
        [&](int I, int J) { return Compare(UserData, List[I], List[J]); },
        [&](int I, int J) { std::swap(List[I], List[J]); });
  }

  // The quicksort itself over indexes 0..Count-1: middle entry as pivot (followed by index when
  // it is exchanged), with Compare(i, j) and Exchange(i, j) on the caller's storage.
  static void SortIndexRange(int Count, const std::function<int(int, int)>& Compare,
                             const std::function<void(int, int)>& Exchange);
};

// The operating system's message text for an error code, trimmed, at most 256 characters.
std::string GetSystemErrorText(int32_t Code);
// Conversions between UTC and local date-times, milliseconds kept.
TDateTime UtcToLocalDateTime(TDateTime Value);
TDateTime LocalToUtcDateTime(TDateTime Value);
// The local date-time of a UTC file time (100-nanosecond intervals since 1 January 1601); 0 when
// it cannot be converted.
TDateTime FileTimeToLocalDateTime(uint64_t FileTime);

// Open + Text + Close, unless Text already starts with Open or ends with Close (an empty text is
// always quoted).
std::string QuoteText(const std::string& Text, char Open, char Close);
std::string QuoteText(const std::string& Text);

TkxByteArray ReverseBytes(const TkxByteArray& Bytes);
// Every occurrence of Pattern replaced, scanning left to right without overlap; an empty pattern
// leaves the source unchanged.
TkxByteArray ReplaceBytes(const TkxByteArray& Source, const TkxByteArray& Pattern,
                          const TkxByteArray& Replacement);
// Two upper-case hexadecimal digits per byte, Separator between bytes.
std::string BytesToHex(const TkxByteArray& Bytes, const std::string& Separator = std::string());
std::string BufferToHex(const void* Memory, int64_t Count);
// Pairs of hexadecimal digits to bytes (a '0' is put in front of odd-length text); a pair that is
// not hexadecimal raises EConvertError.
TkxByteArray HexToBytes(const std::string& Text);
bool BytesEqual(const TkxByteArray& A, const TkxByteArray& B);
// Splits Text at control characters and Separators into List (cleared first); see the source for
// how consecutive and trailing separators give empty entries.
void SplitWideText(const std::u16string& Text, TWideStringList& List,
                   const TSysCharSet& Separators);

}  // namespace kx
