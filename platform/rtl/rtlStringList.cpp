// String lists.
#include <kxsoap/platform/rtl/rtlStringList.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <algorithm>
#include <cstring>

namespace kx {

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(rtl_err::ListIndexError, Index);
}

void TStringList::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TStringList*>(&Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  Changing();
  FItems = other->FItems;
  FNameValueSeparator = other->FNameValueSeparator;
  FDelimiter = other->FDelimiter;
  FQuoteChar = other->FQuoteChar;
  if (FSorted) Sort();
  Changed();
  EndUpdate();
}

void TStringList::DefineProperties(TFiler& Filer) {
  Filer.DefineProperty(
      "Strings",
      [this](TReader& R) {
        BeginUpdate();
        Clear();
        R.ReadListBegin();
        while (!R.EndOfList()) Add(R.ReadString());
        R.ReadListEnd();
        EndUpdate();
      },
      [this](TWriter& W) {
        W.WriteListBegin();
        for (const auto& item : FItems) W.WriteString(item.S);
        W.WriteListEnd();
      },
      !FItems.empty());
}

const std::string& TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].S;
}

void TStringList::Put(int Index, const std::string& S) {
  if (FSorted) Raise(rtl_err::SortedListError);
  CheckIndex(Index);
  Changing();
  FItems[static_cast<size_t>(Index)].S = S;
  Changed();
}

intptr_t TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Object;
}

void TStringList::PutObject(int Index, intptr_t Object) {
  CheckIndex(Index);
  Changing();
  FItems[static_cast<size_t>(Index)].Object = Object;
  Changed();
}

int TStringList::AddObject(const std::string& S, intptr_t Object) {
  int index;
  if (!FSorted) {
    index = Count();
  } else if (Find(S, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError) Raise(rtl_err::DuplicateString);
  }
  Changing();
  FItems.insert(FItems.begin() + index, Item{S, Object});
  Changed();
  return index;
}

void TStringList::AddStrings(const TStringList& Strings) {
  if (&Strings == this) {
    TStringList copy;
    copy.Assign(Strings);
    AddStrings(copy);
    return;
  }
  BeginUpdate();
  for (const auto& item : Strings.FItems) AddObject(item.S, item.Object);
  EndUpdate();
}

void TStringList::InsertObject(int Index, const std::string& S, intptr_t Object) {
  if (FSorted) Raise(rtl_err::SortedListError);
  if (Index < 0 || Index > Count()) Raise(rtl_err::ListIndexError, Index);
  Changing();
  FItems.insert(FItems.begin() + Index, Item{S, Object});
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  if (FSorted) Raise(rtl_err::SortedListError);
  Changing();
  Item item = FItems[static_cast<size_t>(CurIndex)];
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, item);
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  if (FSorted) Raise(rtl_err::SortedListError);
  Changing();
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Clear() {
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  Changed();
}

int TStringList::CompareStrings(const std::string& A, const std::string& B) const {
  return FCaseSensitive ? CompareStr(A, B) : CompareText(A, B);
}

int TStringList::IndexOf(const std::string& S) const {
  if (FSorted) {
    int index;
    return Find(S, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(FItems[static_cast<size_t>(i)].S, S) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[static_cast<size_t>(i)].S;
    size_t sep = s.find(FNameValueSeparator);
    if (sep != std::string::npos && CompareStrings(s.substr(0, sep), Name) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(intptr_t Object) const {
  for (int i = 0; i < Count(); ++i) {
    if (FItems[static_cast<size_t>(i)].Object == Object) return i;
  }
  return -1;
}

bool TStringList::Find(const std::string& S, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(FItems[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (FDuplicates != TDuplicates::dupAccept) lo = mid;  // first equal entry
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  Changing();
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.S, b.S) < 0; });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

std::string TStringList::Names(int Index) const {
  const std::string& s = Get(Index);
  size_t sep = s.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(0, sep);
}

std::string TStringList::ValueFromIndex(int Index) const {
  const std::string& s = Get(Index);
  size_t sep = s.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(sep + 1);
}

std::string TStringList::Values(const std::string& Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  std::string line = Name + FNameValueSeparator + Value;
  if (Value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(line);
  } else {
    Put(i, line);
  }
}

std::string TStringList::Text() const {
  size_t total = 0;
  for (const auto& item : FItems) total += item.S.size() + 2;
  std::string r;
  r.reserve(total);
  for (const auto& item : FItems) {
    r += item.S;
    r += "\r\n";
  }
  return r;
}

namespace {

// Splits text into lines at CR LF, LF or CR. The next CR and the next LF are each found with
// memchr and remembered, so every byte is searched once for each.
class TLineSplitter {
 public:
  explicit TLineSplitter(const std::string& Text)
      : FPos(Text.data()), FEnd(FPos + Text.size()), FCr(Find('\r')), FLf(Find('\n')) {}

  // The next line as [Begin, End); false when the text is used up.
  bool Next(const char*& Begin, const char*& End) {
    if (FPos == FEnd) return false;
    if (FCr < FPos) FCr = Find('\r');
    if (FLf < FPos) FLf = Find('\n');
    const char* eol = FCr < FLf ? FCr : FLf;
    Begin = FPos;
    End = eol;
    FPos = eol;
    if (FPos != FEnd && *FPos++ == '\r' && FPos != FEnd && *FPos == '\n') ++FPos;
    return true;
  }

 private:
  const char* Find(char C) const {
    const void* found = std::memchr(FPos, C, static_cast<size_t>(FEnd - FPos));
    return found ? static_cast<const char*>(found) : FEnd;
  }

  const char* FPos;
  const char* const FEnd;
  const char* FCr;  // the next CR at or after the position (FEnd: none)
  const char* FLf;  // the next LF likewise
};

}  // namespace

void TStringList::SetText(const std::string& Text) {
  BeginUpdate();
  Clear();
  const char* begin;
  const char* end;
  if (FSorted) {
    for (TLineSplitter lines(Text); lines.Next(begin, end);) Add(std::string(begin, end));
  } else {
    // Lines go straight to the end of the list: counted first, so the list grows once, and each
    // built in place.
    size_t count = 0;
    for (TLineSplitter lines(Text); lines.Next(begin, end);) ++count;
    FItems.reserve(FItems.size() + count);
    for (TLineSplitter lines(Text); lines.Next(begin, end);) {
      Changing();
      FItems.push_back(Item{std::string(begin, end), 0});
      Changed();
    }
  }
  EndUpdate();
}

namespace {

// The first C in [From, End), or End.
const char* FindForward(const char* From, const char* End, char C) {
  const void* found = std::memchr(From, C, static_cast<size_t>(End - From));
  return found ? static_cast<const char*>(found) : End;
}

// The last C in [Begin, To), or nullptr.
const char* FindBackward(const char* Begin, const char* To, char C) {
  return static_cast<const char*>(memrchr(Begin, C, static_cast<size_t>(To - Begin)));
}

}  // namespace

void NormalizeLineBreaks(std::string& Text) {
  // One byte more for each lone CR or LF, two for a last line without a break. The next CR and
  // the next LF are each remembered, so every byte is searched once for each.
  const size_t size = Text.size();
  const char* const data = Text.data();
  const char* const end = data + size;
  size_t grow = size > 0 && end[-1] != '\r' && end[-1] != '\n' ? 2 : 0;
  const char* cr = FindForward(data, end, '\r');
  const char* lf = FindForward(data, end, '\n');
  while (cr != end || lf != end) {
    const char* next;
    if (cr < lf) {
      const bool pair = lf != end && cr + 1 == lf;
      if (!pair) ++grow;
      next = pair ? lf + 1 : cr + 1;
    } else {
      ++grow;
      next = lf + 1;
    }
    if (cr < next) cr = FindForward(next, end, '\r');
    if (lf < next) lf = FindForward(next, end, '\n');
  }
  if (grow == 0) return;

  // Filled from the back, run by run, so that nothing is overwritten before it is moved.
  Text.resize(size + grow);
  char* const begin = Text.data();
  char* to = begin + size + grow;
  const char* from = begin + size;
  if (size > 0 && from[-1] != '\r' && from[-1] != '\n') {
    *--to = '\n';
    *--to = '\r';
  }
  const char* prevCr = FindBackward(begin, from, '\r');
  const char* prevLf = FindBackward(begin, from, '\n');
  while (from != begin) {
    // The last line break before From ends the run that is moved now.
    const char* brk = prevCr && (!prevLf || prevCr > prevLf) ? prevCr : prevLf;
    const char* runBegin = brk ? brk + 1 : begin;
    const size_t run = static_cast<size_t>(from - runBegin);
    to -= run;
    std::memmove(to, runBegin, run);
    if (!brk) break;
    from = brk;
    if (*brk == '\n' && brk != begin && brk[-1] == '\r') --from;
    *--to = '\n';
    *--to = '\r';
    if (prevCr && prevCr >= from) prevCr = FindBackward(begin, from, '\r');
    if (prevLf && prevLf >= from) prevLf = FindBackward(begin, from, '\n');
  }
}

std::string TStringList::DelimitedText() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[static_cast<size_t>(i)].S;
    bool quote = s.empty();
    for (char c : s) {
      if (static_cast<unsigned char>(c) <= ' ' || c == FDelimiter || c == FQuoteChar) quote = true;
    }
    if (i > 0) r += FDelimiter;
    if (!quote) {
      r += s;
      continue;
    }
    r += FQuoteChar;
    for (char c : s) {
      if (c == FQuoteChar) r += FQuoteChar;
      r += c;
    }
    r += FQuoteChar;
  }
  return r;
}

void TStringList::SetDelimitedText(const std::string& Text) {
  BeginUpdate();
  Clear();
  size_t i = 0;
  const size_t n = Text.size();
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(Text[i]) <= ' ' && Text[i] != FDelimiter) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (Text[i] == FQuoteChar) {
      ++i;
      while (i < n) {
        if (Text[i] == FQuoteChar) {
          if (i + 1 < n && Text[i + 1] == FQuoteChar) {
            item += FQuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += Text[i++];
      }
    } else {
      while (i < n && Text[i] != FDelimiter && static_cast<unsigned char>(Text[i]) > ' ')
        item += Text[i++];
    }
    Add(item);
    skipBlanks();
    if (i < n && Text[i] == FDelimiter) {
      ++i;
      skipBlanks();
      if (i >= n) Add(std::string());  // a trailing delimiter ends with an empty item
    }
  }
  EndUpdate();
}

std::string TStringList::CommaText() const {
  TStringList copy;
  copy.Assign(*this);
  copy.SetDelimiter(',');
  copy.SetQuoteChar('"');
  return copy.DelimitedText();
}

void TStringList::SetCommaText(const std::string& Text) {
  char d = FDelimiter, q = FQuoteChar;
  FDelimiter = ',';
  FQuoteChar = '"';
  SetDelimitedText(Text);
  FDelimiter = d;
  FQuoteChar = q;
}

void TStringList::LoadFromStream(TStream& Stream) {
  if (Stream.Size() < 0) {  // a pipe: no size to read by
    SetText(ReadStreamToEnd(Stream));
    return;
  }
  int64_t size = Stream.Size() - Stream.Position();
  std::string data(static_cast<size_t>(std::max<int64_t>(0, size)), '\0');
  if (!data.empty()) Stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  SetText(data);
}

void TStringList::SaveToStream(TStream& Stream) const { Stream.WriteString(Text()); }

void TStringList::LoadFromFile(const std::string& FileName) { SetText(ReadFileBytes(FileName)); }

void TStringList::SaveToFile(const std::string& FileName) const {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

void TStringList::BeginUpdate() {
  if (FUpdateCount == 0) FChangedInUpdate = false;
  ++FUpdateCount;
}

void TStringList::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && FChangedInUpdate) {
    FChangedInUpdate = false;
    if (OnChange) OnChange(*this);
  }
}

void TStringList::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(*this);
}

void TStringList::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (OnChange) OnChange(*this);
}

bool TStringList::operator==(const TStringList& Other) const {
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    if (FItems[static_cast<size_t>(i)].S != Other.FItems[static_cast<size_t>(i)].S) return false;
  }
  return true;
}

}  // namespace kx
