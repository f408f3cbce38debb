// Header field list: indexing, field values, parameters, adding and folding lines.
#include <kxsoap/request/kxHeaderFieldList.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/request/kxRequestErrors.h>

#include <algorithm>
#include <vector>

namespace kx {

namespace {

// A line that continues the field above it.
bool IsContinuation(const std::string& Line) {
  return !Line.empty() && (Line[0] == '\t' || Line[0] == ' ');
}

// Length of the pieces FoldLine cuts Text into for Width: about Width, all of equal length
// but the last.
size_t FoldPieceLength(size_t TextLength, int Width) {
  const size_t total = TextLength + 1;
  const size_t width = static_cast<size_t>(Width);
  const size_t pieces = total / width + (total % width != 0 ? 1 : 0);
  return total / pieces;
}

// Folding a field line is only safe when its first piece keeps the field name and its ':'
// together; a name cut off from its ':' would no longer start a field, and the field would be
// lost. Lines without ':' fold as they are.
bool KeepsFieldName(const std::string& Line, int Width) {
  const size_t colon = Line.find(':');
  return colon == std::string::npos || colon < FoldPieceLength(Line.size(), Width);
}

// Double quotes around Text unless it already begins or ends with one; an empty text becomes "".
std::string QuoteValue(const std::string& Text) {
  if (Text.empty() || (Text.front() != '"' && Text.back() != '"')) return '"' + Text + '"';
  return Text;
}

}  // namespace

TkxHeaderFieldList::TkxHeaderFieldList() : FFieldNames(std::make_unique<TStringList>()) {}

TkxHeaderFieldList::~TkxHeaderFieldList() = default;

// ---- character classes

TSysCharSet TkxHeaderFieldList::GetQuoteChars() const { return MakeCharSet("\"'"); }

TSysCharSet TkxHeaderFieldList::GetItemDelimiters() const { return MakeCharSet(",;"); }

TSysCharSet TkxHeaderFieldList::GetSpecialChars() const { return MakeCharSet("\"'(),;<>"); }

TSysCharSet TkxHeaderFieldList::GetWhiteSpace() const { return MakeCharSet("\t\n\r "); }

// ---- indexing

TStringList& TkxHeaderFieldList::CheckLines() const {
  if (!FLines) Raise(request_err::NoHeaderLines);
  return *FLines;
}

int TkxHeaderFieldList::Parse(int StartLine, TStringList& Lines) {
  FLines = &Lines;
  FHeaderStart = std::clamp(StartLine, 0, Lines.Count());
  FFieldNames->Clear();
  IndexLines(FHeaderStart, Lines.Count());
  return FHeaderEnd;
}

// Indexes the fields from line From on, up to the first empty line or line To (the end of the
// lines), and makes HeaderEnd the line where the walk stopped.
void TkxHeaderFieldList::IndexLines(int From, int To) {
  const TStringList& lines = *FLines;
  int i = From;
  for (; i < To; ++i) {
    const std::string& line = lines[i];
    if (line.empty()) break;
    if (IsContinuation(line)) continue;
    size_t colon = line.find(':');
    if (colon != std::string::npos) FFieldNames->AddObject(LowerCase(line.substr(0, colon)), i);
  }
  FHeaderEnd = i;
  FIndexCurrent = true;
  FIndexedLineCount = lines.Count();
}

int TkxHeaderFieldList::FieldIndex(const std::string& Name) const {
  return FFieldNames->IndexOf(LowerCase(Name));
}

int TkxHeaderFieldList::GetFieldLine(int FieldIndex) const {
  if (FieldIndex < 0 || FieldIndex >= FFieldNames->Count()) return -1;
  return static_cast<int>(FFieldNames->GetObject(FieldIndex));
}

std::string TkxHeaderFieldList::GetFieldName(int FieldIndex) const {
  int line = GetFieldLine(FieldIndex);
  if (line < 0 || !FLines || line >= FLines->Count()) return std::string();
  const std::string& text = (*FLines)[line];
  return text.substr(0, std::min(text.size(), (*FFieldNames)[FieldIndex].size()));
}

int TkxHeaderFieldList::GetFieldEndLine(int FieldIndex) const {
  int first = GetFieldLine(FieldIndex);
  if (first < 0 || !FLines || first >= FLines->Count()) return -1;
  const TStringList& lines = *FLines;
  const int count = lines.Count();
  int i = first + 1;
  while (i < count && IsContinuation(lines[i])) ++i;
  if (i < count) return i - 1;
  // The continuation runs to the end of the lines: the header's last line.
  return FHeaderEnd - 1 >= first && FHeaderEnd - 1 < count ? FHeaderEnd - 1 : count - 1;
}

// ---- field values

std::string TkxHeaderFieldList::GetRawFieldValue(int FieldIndex) {
  int first = GetFieldLine(FieldIndex);
  if (first < 0 || !FLines || first >= FLines->Count()) return std::string();
  const TStringList& lines = *FLines;
  const std::string& line = lines[first];
  size_t from = std::min(line.size(), (*FFieldNames)[FieldIndex].size() + 1);  // name and ':'
  if (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
  std::string value = line.substr(from);
  for (int i = first + 1; i < lines.Count() && IsContinuation(lines[i]); ++i) {
    const std::string& next = lines[i];
    value.append(next, next[0] == '\t' ? 1 : 0, std::string::npos);
  }
  return value;
}

std::string TkxHeaderFieldList::GetFieldValueAt(int FieldIndex) {
  return Trim(GetRawFieldValue(FieldIndex));
}

std::string TkxHeaderFieldList::GetFieldValue(const std::string& Name) {
  int index = FieldIndex(Name);
  return index < 0 ? std::string() : GetFieldValueAt(index);
}

// ---- parameters

int TkxHeaderFieldList::FindItemName(const std::string& FieldValue, const std::string& ItemName,
                                     std::string& Matched) const {
  Matched.clear();
  const std::string value = LowerCase(FieldValue);
  const std::string name = LowerCase(ItemName);
  const TSysCharSet space = GetWhiteSpace();
  // The last white-space run scanned, [runStart, runEnd): a candidate that ends inside it need
  // not scan it again, which keeps long runs of blanks linear.
  size_t runStart = std::string::npos;
  size_t runEnd = 0;
  size_t from = 0;
  size_t found;
  while ((found = value.find(name, from)) != std::string::npos) {
    size_t after = found + name.size();
    if (runStart != std::string::npos && after >= runStart && after <= runEnd) {
      after = runEnd;
    } else {
      runStart = after;
      while (after < value.size() && CharInSet(value[after], space)) ++after;
      runEnd = after;
    }
    if (after < value.size() && value[after] == '=') {
      Matched = FieldValue.substr(found, after + 1 - found);
      return static_cast<int>(found) + 1;
    }
    from = found + 1;
  }
  return 0;
}

void TkxHeaderFieldList::GetItemBounds(const std::string& FieldValue, const std::string& ItemName,
                                       std::string& Value, int& Start, int& Length) {
  Value.clear();
  Start = 0;
  Length = 0;
  std::string matched;
  int start;
  if (ItemName.empty() && !FieldValue.empty()) {
    start = 1;  // the main value
  } else {
    start = FindItemName(FieldValue, ItemName, matched);
    if (start == 0) return;
  }
  Start = start;
  Length = static_cast<int>(FieldValue.size()) - (start - 1);
  const size_t from = static_cast<size_t>(start - 1) + matched.size();
  const TSysCharSet quotes = GetQuoteChars();
  const TSysCharSet delimiters = GetItemDelimiters();
  bool quoted = false;
  char quote = 0;
  for (size_t i = from; i < FieldValue.size(); ++i) {
    const char c = FieldValue[i];
    size_t end = std::string::npos;
    if (quoted) {
      if (c == quote) end = i + 1;  // the closing quote belongs to the value
    } else if (CharInSet(c, quotes)) {
      quoted = true;
      quote = c;
    } else if (CharInSet(c, delimiters)) {
      end = i;
    }
    if (end != std::string::npos) {
      Value = FieldValue.substr(from, end - from);
      Length = static_cast<int>(matched.size() + (end - from));
      return;
    }
  }
  // No delimiter and no closing quote: the value runs to the end of the field value.
  Value = FieldValue.substr(from);
}

std::string TkxHeaderFieldList::TrimAndUnquote(const std::string& Value) const {
  std::string result = Trim(Value);
  const TSysCharSet quotes = GetQuoteChars();
  if (!result.empty() && CharInSet(result.front(), quotes) && CharInSet(result.back(), quotes)) {
    result = result.size() >= 2 ? result.substr(1, result.size() - 2) : std::string();
  }
  return result;
}

std::string TkxHeaderFieldList::GetItemValue(const std::string& FieldValue,
                                             const std::string& ItemName) {
  std::string value;
  int start, length;
  GetItemBounds(FieldValue, ItemName, value, start, length);
  return TrimAndUnquote(value);
}

std::string TkxHeaderFieldList::RemoveItem(const std::string& FieldValue,
                                           const std::string& ItemName) {
  std::string value;
  int start, length;
  GetItemBounds(FieldValue, ItemName, value, start, length);
  if (start <= 0) return FieldValue;
  const size_t size = FieldValue.size();
  size_t begin = std::min(size, static_cast<size_t>(start - 1));
  size_t end = std::min(size, begin + static_cast<size_t>(std::max(0, length)));
  // The delimiter after the parameter goes with it, unless it ends the field value.
  if (end + 1 < size && FieldValue[end] == FParamDelimiter) ++end;
  const TSysCharSet space = GetWhiteSpace();
  bool onlySpaceFollows = true;
  for (size_t i = end; i < size && onlySpaceFollows; ++i)
    onlySpaceFollows = CharInSet(FieldValue[i], space);
  // The last parameter also takes the delimiter before it.
  while (begin > 0 && (CharInSet(FieldValue[begin - 1], space) ||
                       (onlySpaceFollows && FieldValue[begin - 1] == FParamDelimiter))) {
    --begin;
  }
  std::string result = FieldValue;
  result.erase(begin, end - begin);
  return result;
}

std::string TkxHeaderFieldList::ClearItemValue(const std::string& FieldValue,
                                               const std::string& ItemName) {
  std::string value;
  int start, length;
  GetItemBounds(FieldValue, ItemName, value, start, length);
  if (start <= 0) return FieldValue;
  // The value is the last part of the located span.
  const size_t end = std::min(
      FieldValue.size(), static_cast<size_t>(start - 1) + static_cast<size_t>(std::max(0, length)));
  const size_t begin = end >= value.size() ? end - value.size() : 0;
  std::string result = FieldValue;
  result.erase(begin, end - begin);
  return result;
}

std::string TkxHeaderFieldList::MakeItem(const std::string& Name, const std::string& Value) {
  if (Name.empty() || Name.back() == '=') return Name + Value;
  return Name + '=' + Value;
}

std::string TkxHeaderFieldList::MakeField(const std::string& Name, const std::string& Value) {
  return Value.empty() ? Name + ':' : Name + ": " + Value;
}

// ---- editing

void TkxHeaderFieldList::InsertLine(int LineNumber, const std::string& Line) {
  FLines->Insert(LineNumber, Line);
  if (LineNumber <= FHeaderEnd) ++FHeaderEnd;
  FIndexCurrent = false;
}

int TkxHeaderFieldList::AddLine(int LineNumber, const std::string& Line, bool Fold) {
  TStringList& lines = CheckLines();
  LineNumber = std::clamp(LineNumber, 0, std::max(0, std::min(FHeaderEnd, lines.Count())));
  if (Line.empty()) return FHeaderEnd;
  // Inside AddFields, a line added at the end of a header whose index matches the lines only
  // extends the index: the same result as parsing the whole header again.
  const bool extend = FBatchAdding && FIndexCurrent && FIndexedLineCount == lines.Count() &&
                      LineNumber == FHeaderEnd && FHeaderEnd >= FHeaderStart;
  if (Fold && FFoldWidth > 0 && KeepsFieldName(Line, FFoldWidth)) {
    FoldLine(LineNumber, Line, std::string(), "\t");
  } else {
    lines.Insert(LineNumber, Line);
  }
  if (extend) {
    IndexLines(LineNumber, lines.Count());
  } else {
    Parse(FHeaderStart, lines);
  }
  return FHeaderEnd;
}

void TkxHeaderFieldList::FoldLine(int LineNumber, const std::string& Text,
                                  const std::string& FirstPrefix,
                                  const std::string& FurtherPrefix) {
  TStringList& lines = CheckLines();
  FIndexCurrent = false;
  int at = std::clamp(LineNumber, 0, lines.Count());
  if (Text.empty()) return;
  if (FFoldWidth <= 0) {  // no folding: one line
    InsertLine(at, FirstPrefix + Text);
    return;
  }
  const size_t total = Text.size() + 1;
  const size_t piece = FoldPieceLength(Text.size(), FFoldWidth);
  const TSysCharSet special = GetSpecialChars();
  for (size_t pos = 1; pos < total; pos += piece) {
    std::string part = Text.substr(pos - 1, piece);
    if (part.size() == 1 && CharInSet(part[0], special) && at > 1) {
      lines.Put(at - 1, lines[at - 1] + part);  // never alone on a line
    } else {
      InsertLine(at, (pos == 1 ? FirstPrefix : FurtherPrefix) + part);
      ++at;
    }
  }
}

void TkxHeaderFieldList::InsertItem(int FieldIndex, const std::string& ItemName,
                                    const std::string& Value, bool OwnLine) {
  const std::string value = Trim(Value);
  if (FieldIndex < 0 || FieldIndex >= FFieldNames->Count()) return;
  TStringList& lines = CheckLines();
  const std::string item = MakeItem(ItemName, value);
  const int last = GetFieldEndLine(FieldIndex);
  if (last < 0) return;
  std::string line = lines[last];
  const std::string trimmed = Trim(line);
  if (!trimmed.empty() && trimmed.back() != ':' && trimmed.back() != FParamDelimiter)
    line += FParamDelimiter;
  const bool fits =
      FFoldWidth <= 0 || (line.size() + item.size() + 2 <= static_cast<size_t>(FFoldWidth) &&
                          line.rfind("\t ", 0) != 0);
  if (!OwnLine && fits) {
    lines.Put(last, line + ' ' + item);
    return;
  }
  lines.Put(last, line);
  if (FFoldWidth > 0) {
    // Every piece after a tab only: unfolding drops exactly that tab, so a long value (a
    // boundary, say) reads back without a blank inside it.
    FoldLine(last + 1, item, "\t", "\t");
  } else {
    InsertLine(last + 1, '\t' + item);
  }
}

void TkxHeaderFieldList::InsertLines(int LineNumber, const TStringList& NewLines) {
  TStringList& lines = CheckLines();
  FIndexCurrent = false;
  const std::vector<std::string> added = [&] {
    std::vector<std::string> copy;  // NewLines may be the attached list itself
    for (int i = 0; i < NewLines.Count(); ++i) copy.push_back(NewLines[i]);
    return copy;
  }();
  const int at = std::clamp(LineNumber, 0, lines.Count());
  lines.BeginUpdate();
  for (size_t i = 0; i < added.size(); ++i) lines.Insert(at + static_cast<int>(i), added[i]);
  lines.EndUpdate();
  if (at <= FHeaderEnd) FHeaderEnd += static_cast<int>(added.size());
}

void TkxHeaderFieldList::DeleteField(int FieldIndex) {
  const int first = GetFieldLine(FieldIndex);
  if (first < 0) return;
  TStringList& lines = CheckLines();
  const int last = GetFieldEndLine(FieldIndex);
  if (last < first) return;
  FIndexCurrent = false;
  lines.BeginUpdate();
  for (int i = last; i >= first; --i) lines.Delete(i);
  lines.EndUpdate();
  // Keep HeaderEnd on the line after the header, so that a field added next stays in it.
  if (first < FHeaderEnd) FHeaderEnd = std::max(first, FHeaderEnd - (last - first + 1));
}

void TkxHeaderFieldList::AddField(const std::string& Name, const std::string& Value) {
  if (!Value.empty()) AddLine(FHeaderEnd, MakeField(Name, Value), true);
}

void TkxHeaderFieldList::AddEmptyField(const std::string& Name) {
  AddLine(FHeaderEnd, Name + ':', true);
}

void TkxHeaderFieldList::AddFieldItem(const std::string& FieldName, const std::string& ItemName,
                                      const std::string& Value) {
  if (Trim(Value).empty()) return;
  int index = FieldIndex(FieldName);
  if (index >= 0) InsertItem(index, ItemName, Value, false);
}

void TkxHeaderFieldList::AddQuotedFieldItem(const std::string& FieldName,
                                            const std::string& ItemName, const std::string& Value) {
  AddFieldItem(FieldName, ItemName, QuoteValue(Value));
}

void TkxHeaderFieldList::AddFields(const TStringList& NewLines) {
  CheckLines();
  std::vector<std::string> added;  // NewLines may be the attached list itself
  for (int i = 0; i < NewLines.Count(); ++i) added.push_back(NewLines[i]);
  // The first line parses the whole header; the others only extend the index.
  FIndexCurrent = false;
  FBatchAdding = true;
  try {
    for (const auto& line : added) AddLine(FHeaderEnd, line, true);
  } catch (...) {
    FBatchAdding = false;
    throw;
  }
  FBatchAdding = false;
}

void TkxHeaderFieldList::AddEndOfHeader() {
  TStringList& lines = CheckLines();
  if (lines.Count() == 0 || FHeaderEnd < 0) return;
  if (FHeaderEnd < lines.Count()) {
    if (!lines[FHeaderEnd].empty()) lines.Insert(FHeaderEnd, std::string());
  } else if (!lines[lines.Count() - 1].empty()) {
    lines.Add(std::string());
  }
}

}  // namespace kx
