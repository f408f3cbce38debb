// Shared building blocks: the byte buffer, the UTF-16 string list, string-list and interface-list
// helpers, and the free functions for hexadecimal text, byte arrays, quoting, dates and errors.
#include <kxsoap/text/kxUtils.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/text/kxTextErrors.h>
#include <kxsoap/text/kxTranslator.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kx {

namespace {

[[noreturn]] void ListIndexError(int Index) {
  Raise(rtl_err::ListIndexError, static_cast<int64_t>(Index));
}

// Date-times of the first and last representable days (1 January 0001, 31 December 9999 end).
constexpr TDateTime MinDateTime = -693593.0;
constexpr TDateTime MaxDateTime = 2958466.0;

// Milliseconds from 1 January 1601 (the file-time epoch) to 1 January 1970.
constexpr int64_t FileTimeUnixDeltaMs = 11644473600000LL;

TDateTime RoundToMilliseconds(TDateTime Value) {
  return std::round(Value * MSecsPerDay) / MSecsPerDay;
}

bool IsControl(char16_t C) { return C < 0x100 && ((C >= 1 && C <= 8) || (C >= 10 && C <= 31)); }

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TkxBinaryData

TkxBinaryData::TkxBinaryData() = default;

TkxBinaryData::TkxBinaryData(int32_t ASize) { Allocate(ASize); }

TkxBinaryData::TkxBinaryData(const std::string& ACharSet) : FCharSet(ACharSet) {}

TkxBinaryData::~TkxBinaryData() { Release(); }

void TkxBinaryData::FreeData(uint8_t* Block) { std::free(Block); }

uint8_t* TkxBinaryData::AllocData(int32_t ASize) {
  auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(ASize), 1));
  if (!block) Raise(rtl_err::OutOfMemory);
  return block;
}

void TkxBinaryData::Allocate(int32_t ASize) {
  Release();
  if (ASize > 0) FMemory = AllocData(ASize);
  FSize = ASize > 0 ? ASize : 0;
}

void TkxBinaryData::Release() {
  if (FMemory) FreeData(FMemory);
  FMemory = nullptr;
  FSize = 0;
}

void TkxBinaryData::FromBytes(const TkxByteArray& Bytes) {
  FromBytes(Bytes, 0, static_cast<int32_t>(std::min<size_t>(Bytes.size(), INT32_MAX)));
}

void TkxBinaryData::FromBytes(const TkxByteArray& Bytes, int32_t Index, int32_t Count) {
  int64_t available = static_cast<int64_t>(Bytes.size()) - Index;
  int64_t count = std::min<int64_t>(Count, available);
  if (Index < 0 || count < 1) {
    Release();
    return;
  }
  Allocate(static_cast<int32_t>(count));
  std::memcpy(FMemory, Bytes.data() + Index, static_cast<size_t>(count));
}

TkxByteArray TkxBinaryData::ToBytes() const {
  if (FSize <= 0) return TkxByteArray();
  return TkxByteArray(FMemory, FMemory + FSize);
}

void TkxBinaryData::FromText(const std::string& Text) {
  if (Text.empty()) {
    Release();
    return;
  }
  FromBytes(TkxTranslator::GetBytes(Text, FCharSet));
}

std::string TkxBinaryData::ToText() const {
  if (FSize <= 0) return std::string();
  return TkxTranslator::GetString(FMemory, FSize, FCharSet);
}

std::u16string TkxBinaryData::ToWideText() const {
  if (FSize <= 0) return std::u16string();
  std::u16string r(static_cast<size_t>(FSize / 2), u'\0');
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = static_cast<char16_t>(FMemory[2 * i] | (FMemory[2 * i + 1] << 8));
  }
  if (!r.empty() && r.back() == u'\0') r.pop_back();
  return r;
}

void TkxBinaryData::LoadFromStream(TStream& Stream) {
  const int64_t size = Stream.Size();
  LoadFromStream(Stream, size < 0 ? INT64_MAX : size);
}

void TkxBinaryData::LoadFromStream(TStream& Stream, int64_t Count) {
  if (Stream.Size() < 0) {
    // A pipe has no size to cut the count to: read until it ends (up to 2 GiB, the block's
    // largest size, and one byte more to tell a larger input).
    const std::string data =
        ReadStreamToEnd(Stream, std::min<int64_t>(std::max<int64_t>(Count, 0), INT32_MAX + 1LL));
    if (static_cast<int64_t>(data.size()) > INT32_MAX) Raise(rtl_err::OutOfMemory);
    Allocate(static_cast<int32_t>(data.size()));
    if (!data.empty()) std::memcpy(FMemory, data.data(), data.size());
    return;
  }
  int64_t remaining = Stream.Size() - Stream.Position();
  Count = std::max<int64_t>(0, std::min(Count, remaining));
  if (Count > INT32_MAX) Raise(rtl_err::OutOfMemory);  // Size is a 32-bit count
  Allocate(static_cast<int32_t>(Count));
  if (Count > 0) Stream.ReadBuffer(FMemory, Count);
}

void TkxBinaryData::SaveToStream(TStream& Stream) const {
  if (FSize > 0) Stream.WriteBuffer(FMemory, FSize);
}

void TkxBinaryData::Truncate(int32_t NewSize) {
  if (NewSize < FSize) FSize = std::max(NewSize, 0);
}

uint8_t& TkxBinaryData::operator[](int32_t Index) {
  if (Index < 0 || Index >= FSize) ListIndexError(Index);
  return FMemory[Index];
}

uint8_t TkxBinaryData::operator[](int32_t Index) const {
  if (Index < 0 || Index >= FSize) ListIndexError(Index);
  return FMemory[Index];
}

// ---------------------------------------------------------------------------------------------
// TWideStringList

void TWideStringList::Assign(const TPersistent& Source) {
  if (&Source == this) return;
  if (auto* wide = dynamic_cast<const TWideStringList*>(&Source)) {
    Clear();
    FNameValueSeparator = wide->FNameValueSeparator;
    AddWideStrings(*wide);
  } else if (auto* bytes = dynamic_cast<const TStringList*>(&Source)) {
    Clear();
    FNameValueSeparator = static_cast<unsigned char>(bytes->NameValueSeparator());
    AddStrings(*bytes);
  } else {
    TPersistent::Assign(Source);
  }
}

void TWideStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
}

const std::u16string& TWideStringList::Get(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].S;
}

intptr_t TWideStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Object;
}

void TWideStringList::Put(int Index, const std::u16string& S) {
  if (FSorted) Raise(rtl_err::SortedListError);
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)].S = S;
}

void TWideStringList::PutObject(int Index, intptr_t Object) {
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)].Object = Object;
}

int TWideStringList::CompareStrings(const std::u16string& A, const std::u16string& B) const {
  int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TWideStringList::SetCapacity(int NewCapacity) {
  if (NewCapacity < Count()) Raise(text_err::ListCapacityError, static_cast<int64_t>(NewCapacity));
  FCapacity = NewCapacity;
  FItems.reserve(static_cast<size_t>(NewCapacity));
}

void TWideStringList::Grow() { SetCapacity(FCapacity + (FCapacity <= 256 ? 64 : FCapacity / 4)); }

void TWideStringList::InsertRawItem(int Index, const std::u16string& S, intptr_t Object) {
  if (Count() >= FCapacity) Grow();
  FItems.insert(FItems.begin() + Index, Item{S, Object});
}

int TWideStringList::Add(const std::u16string& S) { return AddObject(S, 0); }

int TWideStringList::AddObject(const std::u16string& S, intptr_t Object) {
  int index = Count();
  if (FSorted && Find(S, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError) Raise(rtl_err::DuplicateString);
  }
  InsertRawItem(index, S, Object);
  return index;
}

void TWideStringList::AddStrings(const TStringList& Strings) {
  for (int i = 0; i < Strings.Count(); ++i) {
    AddObject(TkxTranslator::AnsiToWide(Strings.Get(i), CP_ACP), Strings.GetObject(i));
  }
}

void TWideStringList::AddWideStrings(const TWideStringList& Strings) {
  if (&Strings == this) {
    std::vector<Item> copy = FItems;  // adding to itself: iterate over a snapshot
    for (const auto& item : copy) AddObject(item.S, item.Object);
    return;
  }
  for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
}

void TWideStringList::Clear() {
  FItems.clear();
  FItems.shrink_to_fit();
  FCapacity = 0;
}

void TWideStringList::Delete(int Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

bool TWideStringList::Find(const std::u16string& S, int& Index) const {
  // Keeps searching to the left after a match, so Index is the first of equal entries.
  bool found = false;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(FItems[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = lo;
  return found;
}

int TWideStringList::IndexOf(const std::u16string& S) const {
  if (FSorted) {
    int index;
    return Find(S, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(FItems[static_cast<size_t>(i)].S, S) == 0) return i;
  }
  return -1;
}

int TWideStringList::IndexOfName(const std::u16string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::u16string& s = FItems[static_cast<size_t>(i)].S;
    size_t p = s.find(FNameValueSeparator);
    if (p != std::u16string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

int TWideStringList::IndexOfObject(intptr_t Object) const {
  for (int i = 0; i < Count(); ++i) {
    if (FItems[static_cast<size_t>(i)].Object == Object) return i;
  }
  return -1;
}

void TWideStringList::Insert(int Index, const std::u16string& S) { InsertObject(Index, S, 0); }

void TWideStringList::InsertObject(int Index, const std::u16string& S, intptr_t Object) {
  if (FSorted) Raise(rtl_err::SortedListError);
  if (Index < 0 || Index > Count()) ListIndexError(Index);
  InsertRawItem(Index, S, Object);
}

void TWideStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  // Checked before the entry is taken out, so that a refused move loses nothing.
  if (FSorted) Raise(rtl_err::SortedListError);
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  Item item = std::move(FItems[static_cast<size_t>(CurIndex)]);
  Delete(CurIndex);
  InsertObject(NewIndex, item.S, item.Object);
}

void TWideStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
}

void TWideStringList::Sort() {
  if (FSorted || Count() < 2) return;
  TkxInterfaceListHelper::SortIndexRange(
      Count(),
      [this](int I, int J) {
        return CompareStrings(FItems[static_cast<size_t>(I)].S, FItems[static_cast<size_t>(J)].S);
      },
      [this](int I, int J) {
        std::swap(FItems[static_cast<size_t>(I)], FItems[static_cast<size_t>(J)]);
      });
}

void TWideStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

// ---------------------------------------------------------------------------------------------
// TkxInterfaceListHelper

namespace {

void QuickSort(int L, int R, const std::function<int(int, int)>& Compare,
               const std::function<void(int, int)>& Exchange) {
  while (L < R) {
    int i = L, j = R, p = L + (R - L) / 2;
    do {
      // The bounds checks never trigger for a consistent comparison; they keep an inconsistent
      // callback from walking off the list.
      while (i < R && Compare(i, p) < 0) ++i;
      while (j > L && Compare(j, p) > 0) --j;
      if (i <= j) {
        if (i != j) Exchange(i, j);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // The two parts are independent: recursing into the smaller one bounds the depth.
    if (j - L < R - i) {
      if (L < j) QuickSort(L, j, Compare, Exchange);
      L = i;
    } else {
      if (i < R) QuickSort(i, R, Compare, Exchange);
      R = j;
    }
  }
}

}  // namespace

void TkxInterfaceListHelper::SortIndexRange(int Count, const std::function<int(int, int)>& Compare,
                                            const std::function<void(int, int)>& Exchange) {
  if (Count > 1) QuickSort(0, Count - 1, Compare, Exchange);
}

// ---------------------------------------------------------------------------------------------
// TkxStringsUtils

TkxStringsUtils::TkxStringsUtils(TStrings* AStrings, const std::string& ACharSet)
    : FStrings(AStrings), FCharSet(ACharSet) {}

TStrings& TkxStringsUtils::List() const {
  if (!FStrings) Raise(text_err::NoStringList);
  return *FStrings;
}

int TkxStringsUtils::IndexOfString(const std::string& S, bool Whole) const {
  return IndexOfString(List(), S, Whole);
}

void TkxStringsUtils::StreamToLines(TStream& Stream) const {
  StreamToLines(List(), Stream, FCharSet);
}

void TkxStringsUtils::LinesToStream(TStream& Stream) const {
  LinesToStream(List(), Stream, FCharSet);
}

int TkxStringsUtils::IndexOfString(const TStrings& Strings, const std::string& S, bool Whole) {
  std::string needle = LowerCase(S);
  for (int i = 0; i < Strings.Count(); ++i) {
    if (Whole ? SameText(Strings.Get(i), S)
              : LowerCase(Strings.Get(i)).find(needle) != std::string::npos) {
      return i;
    }
  }
  return -1;
}

void TkxStringsUtils::StreamToLines(TStrings& Strings, TStream& Stream,
                                    const std::string& CharSet) {
  std::string bytes;
  if (Stream.Size() < 0) {  // a pipe: no size to read by
    bytes = ReadStreamToEnd(Stream);
  } else {
    const int64_t count = Stream.Size() - Stream.Position();
    if (count > 0) {
      bytes.resize(static_cast<size_t>(count));
      Stream.ReadBuffer(bytes.data(), count);
    }
  }
  if (bytes.empty()) return;
  const int64_t count = static_cast<int64_t>(bytes.size());
  std::string text = TkxTranslator::GetString(bytes.data(), count, CharSet);
  InUpdate(Strings, [&] { Strings.SetText(text); });
}

void TkxStringsUtils::LinesToStream(const TStrings& Strings, TStream& Stream,
                                    const std::string& CharSet) {
  if (Strings.Count() == 0) return;
  TkxByteArray bytes = TkxTranslator::GetBytes(Strings.Text(), CharSet);
  if (!bytes.empty()) Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Free functions

std::string GetSystemErrorText(int32_t Code) { return Trim(SysErrorMessage(Code).substr(0, 256)); }

TDateTime UtcToLocalDateTime(TDateTime Value) { return RoundToMilliseconds(UTCToLocal(Value)); }

TDateTime LocalToUtcDateTime(TDateTime Value) { return RoundToMilliseconds(LocalToUTC(Value)); }

TDateTime FileTimeToLocalDateTime(uint64_t FileTime) {
  if (FileTime >= 0x8000000000000000ULL) return 0;  // outside the system's file-time range
  int64_t unixMs = static_cast<int64_t>(FileTime / 10000) - FileTimeUnixDeltaMs;
  TDateTime local = UTCToLocal(UnixDateDelta + static_cast<double>(unixMs) / MSecsPerDay);
  if (!(local >= MinDateTime && local < MaxDateTime)) return 0;
  return RoundToMilliseconds(local);
}

std::string QuoteText(const std::string& Text, char Open, char Close) {
  if (Text.empty() || (Text.front() != Open && Text.back() != Close)) return Open + Text + Close;
  return Text;
}

std::string QuoteText(const std::string& Text) { return QuoteText(Text, '"', '"'); }

TkxByteArray ReverseBytes(const TkxByteArray& Bytes) {
  return TkxByteArray(Bytes.rbegin(), Bytes.rend());
}

TkxByteArray ReplaceBytes(const TkxByteArray& Source, const TkxByteArray& Pattern,
                          const TkxByteArray& Replacement) {
  if (Pattern.empty()) return Source;
  TkxByteArray r;
  r.reserve(Source.size());
  auto pos = Source.begin();
  for (;;) {
    auto hit = std::search(pos, Source.end(), Pattern.begin(), Pattern.end());
    r.insert(r.end(), pos, hit);
    if (hit == Source.end()) break;
    r.insert(r.end(), Replacement.begin(), Replacement.end());
    pos = hit + static_cast<std::ptrdiff_t>(Pattern.size());
  }
  return r;
}

std::string BytesToHex(const TkxByteArray& Bytes, const std::string& Separator) {
  std::string r;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (i > 0) r += Separator;
    r += BufferToHex(&Bytes[i], 1);
  }
  return r;
}

std::string BufferToHex(const void* Memory, int64_t Count) {
  static const char digits[] = "0123456789ABCDEF";
  if (!Memory || Count <= 0) return std::string();
  const auto* p = static_cast<const uint8_t*>(Memory);
  std::string r(static_cast<size_t>(Count) * 2, '0');
  for (int64_t i = 0; i < Count; ++i) {
    r[static_cast<size_t>(2 * i)] = digits[p[i] >> 4];
    r[static_cast<size_t>(2 * i + 1)] = digits[p[i] & 0x0F];
  }
  return r;
}

TkxByteArray HexToBytes(const std::string& Text) {
  std::string t = (Text.size() % 2 != 0) ? "0" + Text : Text;
  TkxByteArray r(t.size() / 2);
  for (size_t i = 0; i < r.size(); ++i) {
    int hi = HexDigit(t[2 * i]), lo = HexDigit(t[2 * i + 1]);
    if (hi < 0 || lo < 0) Raise(rtl_err::InvalidInteger, "$" + t.substr(2 * i, 2));
    r[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return r;
}

bool BytesEqual(const TkxByteArray& A, const TkxByteArray& B) { return A == B; }

void SplitWideText(const std::u16string& Text, TWideStringList& List,
                   const TSysCharSet& Separators) {
  List.Clear();
  const size_t n = Text.size();
  size_t i = 0;
  auto skipControls = [&] {
    while (i < n && IsControl(Text[i])) ++i;
  };
  skipControls();
  while (i < n) {
    size_t start = i;
    while (i < n && !IsControl(Text[i]) && !CharInSet(Text[i], Separators)) ++i;
    List.Add(Text.substr(start, i - start));
    skipControls();
    if (i < n && CharInSet(Text[i], Separators)) {
      if (i == n - 1) List.Add(std::u16string());
      ++i;
      skipControls();
    }
  }
}

}  // namespace kx
