// The whole-document scan of the HTML parser: cuts a document into text runs, comments and tags,
// keeps the open elements that own new tags, and closes elements, tables and links.
//
// The scan is linear in the document. Every byte is passed once by the main loop; looking for
// the ">" that ends a tag honours quoted attribute values, and a search that runs to the end of
// the document without finding one marks the states it went through, so that no later search
// walks them again.
#include <kxsoap/html/kxHtmlParser.h>

#include <kxsoap/html/kxHtmlErrors.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <algorithm>
#include <bitset>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kx {

namespace {

constexpr size_t npos = std::string::npos;

bool IsWhite(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

// The separators that end a tag name, as the tag parser cuts it.
bool IsNameSeparator(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '"' || C == '\'' || C == '=';
}

bool HasNonWhite(const std::string& S, size_t From, size_t To) {
  for (size_t i = From; i < To; ++i) {
    if (!IsWhite(S[i])) return true;
  }
  return false;
}

bool EqualsIgnoringCase(const std::string& S, size_t At, const std::string& Lower) {
  if (At + Lower.size() > S.size()) return false;
  for (size_t i = 0; i < Lower.size(); ++i) {
    char c = S[At + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != Lower[i]) return false;
  }
  return true;
}

// Elements whose content is text up to their own closing tag.
bool IsRawTextElement(const std::string& Name) {
  return Name == "script" || Name == "style" || Name == "textarea" || Name == "title";
}

// The largest document whose positions (1-based, after the name) still fit in 32 bits.
constexpr size_t kMaxDocumentSize = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 2;

}  // namespace

// One scan of the parser's Source.
class TkxHtmlScanner {
 public:
  explicit TkxHtmlScanner(TkxHtmlParser& Parser);
  void Run();

 private:
  enum class TKind { None, Start, End, Markup };

  struct TOpenElement {
    std::string Name;   // lower case
    TkxHtmlTag* Owner;  // the tag that owns what is made inside: this element's, or the one above
  };

  int MatchComment(size_t At) const;
  size_t TryTag(size_t At, size_t TextStart);
  size_t FindTagEnd(size_t From);
  size_t QuotedTagEnd(size_t From);
  std::string StartTag(std::string Text, TKind Kind, size_t At);
  void EndTag(const std::string& Text, size_t At);
  size_t RawText(const std::string& Name, size_t From);
  void FlushText(size_t From, size_t To);
  void ImpliedClose(const std::string& Name);
  void CloseElement(const std::string& Name);
  bool IsOpen(const TkxHtmlTag* Tag) const;
  TkxHtmlTag* CurrentOwner() const { return FOpen.empty() ? nullptr : FOpen.back().Owner; }

  TkxHtmlParser& P;
  const std::string& S;
  const size_t N;
  const bool FMakeTags;
  const bool FMakeText;
  std::unordered_set<std::string> FEmpty;
  std::vector<std::pair<std::string, std::string>> FComments;
  std::bitset<256> FStops;  // bytes where a tag or a comment may start
  size_t FLastGt;
  size_t FLastQuote[2];        // the last double and single quote of the document
  std::vector<bool> FVisited;  // (position, after "=") states of end searches that failed
  std::vector<TOpenElement> FOpen;
  bool FTitleSeen = false;
  bool FBaseSeen = false;
};

TkxHtmlScanner::TkxHtmlScanner(TkxHtmlParser& Parser)
    : P(Parser),
      S(Parser.FSource),
      N(Parser.FSource.size()),
      FMakeTags(Parser.FParseMethod != pmTextOnly),
      FMakeText(Parser.FParseMethod != pmTagsOnly) {
  for (int i = 0; i < P.FEmptyTagNames.Count(); ++i) FEmpty.insert(LowerCase(P.FEmptyTagNames[i]));
  TStringList starts;
  TStringList ends;
  P.GetCommentDelimiters(starts, ends);
  FStops.set(static_cast<unsigned char>('<'));
  for (int i = 0; i < starts.Count() && i < ends.Count(); ++i) {
    if (starts[i].empty()) continue;
    FComments.emplace_back(starts[i], ends[i]);
    FStops.set(static_cast<unsigned char>(starts[i][0]));
  }
  FLastGt = S.rfind('>');
  FLastQuote[0] = S.rfind('"');
  FLastQuote[1] = S.rfind('\'');
}

void TkxHtmlScanner::Run() {
  size_t i = 0;
  size_t textStart = 0;
  while (i < N) {
    while (i < N && !FStops[static_cast<unsigned char>(S[i])]) ++i;
    if (i >= N) break;
    const int comment = MatchComment(i);
    if (comment >= 0) {
      FlushText(textStart, i);
      const auto& [open, close] = FComments[static_cast<size_t>(comment)];
      const size_t end = close.empty() ? npos : S.find(close, i + open.size());
      i = end == npos ? N : end + close.size();
      textStart = i;
      continue;
    }
    if (S[i] == '<') {
      const size_t next = TryTag(i, textStart);
      if (next != npos) {
        i = next;
        textStart = next;
        continue;
      }
    }
    ++i;  // a "<" that starts no tag is text
  }
  FlushText(textStart, N);
}

int TkxHtmlScanner::MatchComment(size_t At) const {
  for (size_t k = 0; k < FComments.size(); ++k) {
    if (S.compare(At, FComments[k].first.size(), FComments[k].first) == 0)
      return static_cast<int>(k);
  }
  return -1;
}

// At a "<": parses the tag that starts there and returns where the scan goes on, or npos when
// the "<" starts no tag.
size_t TkxHtmlScanner::TryTag(size_t At, size_t TextStart) {
  if (At + 1 >= N) return npos;
  const char c = S[At + 1];
  TKind kind = TKind::None;
  if (IsLetter(c)) {
    kind = TKind::Start;
  } else if (c == '/' && At + 2 < N && IsLetter(S[At + 2])) {
    kind = TKind::End;
  } else if (c == '!' || c == '?') {
    kind = TKind::Markup;
  }
  if (kind == TKind::None) return npos;
  const size_t end = FindTagEnd(At + 1);
  if (end == npos) return npos;
  FlushText(TextStart, At);
  std::string text = S.substr(At + 1, end - At - 1);
  if (kind == TKind::End) {
    EndTag(text, At);
    return end + 1;
  }
  const std::string rawText = StartTag(std::move(text), kind, At);
  return rawText.empty() ? end + 1 : RawText(rawText, end + 1);
}

size_t TkxHtmlScanner::FindTagEnd(size_t From) {
  if (FLastGt == npos || FLastGt < From) return npos;
  const size_t quoted = QuotedTagEnd(From);
  // Every ">" left is inside quotes that never close before the document ends: the first one
  // ends the tag, as if the quotes were not there.
  return quoted != npos ? quoted : S.find('>', From);
}

// The ">" that ends a tag, passing over quoted attribute values (a quote after "=" whose closing
// quote exists); npos when the document ends first.
size_t TkxHtmlScanner::QuotedTagEnd(size_t From) {
  if (FVisited.empty()) FVisited.resize(2 * N);
  bool afterEquals = false;
  for (size_t p = From; p < N; ++p) {
    const size_t state = 2 * p + (afterEquals ? 1 : 0);
    if (FVisited[state]) return npos;  // a path already known to reach the end
    FVisited[state] = true;
    const char c = S[p];
    if (c == '>') return p;
    if (c == '=') {
      afterEquals = true;
    } else if ((c == '"' || c == '\'') && afterEquals) {
      const size_t last = FLastQuote[c == '"' ? 0 : 1];
      afterEquals = false;
      if (last != npos && last > p) p = S.find(c, p + 1);
    } else if (!IsWhite(c)) {
      afterEquals = false;
    }
  }
  return npos;
}

// Parses a start tag or "<!" / "<?" markup; returns the name of the raw-text element it opens,
// or an empty text.
std::string TkxHtmlScanner::StartTag(std::string Text, TKind Kind, size_t At) {
  size_t nameEnd = 0;
  while (nameEnd < Text.size() && !IsNameSeparator(Text[nameEnd])) ++nameEnd;
  // "<br/>", "<img src='x'/>" and "<img src=x />" close themselves; in "<a href=x/>" the "/"
  // belongs to the value.
  bool selfClosing = false;
  if (Kind == TKind::Start && Text.size() > 1 && Text.back() == '/') {
    const char before = Text[Text.size() - 2];
    if (nameEnd == Text.size() || IsWhite(before) || before == '"' || before == '\'') {
      selfClosing = true;
      Text.pop_back();
      nameEnd = std::min(nameEnd, Text.size());
    }
  }
  if (Kind == TKind::Markup && Text.size() > 1 && Text[0] == '?' && Text.back() == '?') {
    Text.pop_back();
    nameEnd = std::min(nameEnd, Text.size());
  }
  const std::string name = LowerCase(Text.substr(0, nameEnd));
  if (Kind == TKind::Start) ImpliedClose(name);

  TkxHtmlTag* tag = nullptr;
  if (FMakeTags) {
    tag = P.ParseTag(Text, CurrentOwner(), static_cast<int32_t>(At), static_cast<int32_t>(At + 2));
  }
  if (Kind == TKind::Start && !selfClosing && FEmpty.count(name) == 0 &&
      FOpen.size() < static_cast<size_t>(TkxHtmlParser::MaxOpenDepth)) {
    FOpen.push_back({name, tag ? tag : CurrentOwner()});
  }
  if (tag && !FBaseSeen && name == "base") {
    if (const TkxHtmlAttribute* href = tag->FindAttribute("href")) {
      P.FBaseUrl = href->Value();
      FBaseSeen = true;
    }
  }
  return Kind == TKind::Start && !selfClosing && IsRawTextElement(name) ? name : std::string();
}

void TkxHtmlScanner::EndTag(const std::string& Text, size_t At) {
  size_t nameEnd = 1;
  while (nameEnd < Text.size() && !IsNameSeparator(Text[nameEnd]) && Text[nameEnd] != '/')
    ++nameEnd;
  CloseElement(LowerCase(Text.substr(1, nameEnd - 1)));
  if (FMakeTags && P.FIncludeClosingTags) {
    P.ParseTag(Text, CurrentOwner(), static_cast<int32_t>(At), static_cast<int32_t>(At + 2));
  }
}

// The content of a raw-text element up to its closing tag (or the end of the document) is one
// text run; the closing tag itself is left to the main loop.
size_t TkxHtmlScanner::RawText(const std::string& Name, size_t From) {
  size_t k = From;
  size_t contentEnd = N;
  while ((k = S.find("</", k)) != npos) {
    const size_t after = k + 2 + Name.size();
    if (EqualsIgnoringCase(S, k + 2, Name) &&
        (after == N || IsWhite(S[after]) || S[after] == '/' || S[after] == '>')) {
      contentEnd = k;
      break;
    }
    k += 2;
  }
  if (Name == "title" && !FTitleSeen) {
    P.FTitle = Trim(S.substr(From, contentEnd - From));
    FTitleSeen = true;
  }
  if (Name != "script" && Name != "style") P.FText.append(S, From, contentEnd - From);
  if (FMakeText && HasNonWhite(S, From, contentEnd)) {
    P.CreateTextTag(S.substr(From, contentEnd - From), CurrentOwner(),
                    static_cast<int32_t>(From + 1));
  }
  return contentEnd;
}

void TkxHtmlScanner::FlushText(size_t From, size_t To) {
  if (To <= From) return;
  P.FText.append(S, From, To - From);
  if (FMakeText && HasNonWhite(S, From, To)) {
    P.CreateTextTag(S.substr(From, To - From), CurrentOwner(), static_cast<int32_t>(From + 1));
  }
}

// A new cell ends the open cell of its row, and a new row the open row and cell of its table.
void TkxHtmlScanner::ImpliedClose(const std::string& Name) {
  const bool cell = Name == "td" || Name == "th";
  if (!cell && Name != "tr") return;
  size_t found = npos;
  for (size_t k = FOpen.size(); k-- > 0;) {
    const std::string& open = FOpen[k].Name;
    if (open == "table" || (cell && open == "tr")) break;
    if (open == "td" || open == "th" || (!cell && open == "tr")) found = k;
  }
  if (found != npos) FOpen.resize(found);
}

void TkxHtmlScanner::CloseElement(const std::string& Name) {
  if (Name == "table") {
    std::vector<TkxHtmlTable*>& tables = P.FOpenTables;
    if (!tables.empty() && !IsOpen(tables.back())) {
      // A table opened too deep to own anything: it is closed without touching the elements.
      tables.pop_back();
    } else {
      for (size_t k = FOpen.size(); k-- > 0;) {
        if (FOpen[k].Name == "table") {
          FOpen.resize(k);
          if (!tables.empty()) tables.pop_back();
          break;
        }
      }
    }
  } else {
    for (size_t k = FOpen.size(); k-- > 0;) {
      if (FOpen[k].Name == Name) {
        FOpen.resize(k);
        break;
      }
      if (FOpen[k].Name == "table") break;  // a stray closing tag does not leave a table
    }
  }
  if (Name == "a") P.FOpenLink = nullptr;
}

bool TkxHtmlScanner::IsOpen(const TkxHtmlTag* Tag) const {
  for (const TOpenElement& e : FOpen) {
    if (e.Owner == Tag) return true;
  }
  return false;
}

// ---- TkxHtmlParser: the scanning operation ---------------------------------------------------

void TkxHtmlParser::Parse(std::string Source) {
  CheckNotScanning();
  if (Source.size() > kMaxDocumentSize) {
    Raise(html_err::DocumentTooLarge);
  }
  Clear();
  FSource = std::move(Source);
  // The scan's own state ends with the scan, also when an event handler raises an error.
  struct TScanGuard {
    TkxHtmlParser& Parser;
    ~TScanGuard() {
      Parser.FScanning = false;
      Parser.FOpenTables.clear();
      Parser.FOpenLink = nullptr;
    }
  } guard{*this};
  FScanning = true;
  TkxHtmlScanner(*this).Run();
}

void TkxHtmlParser::ParseStream(TStream& Stream) {
  if (Stream.Size() < 0) {
    // A pipe has no size: read to its end, or one byte past the largest document that Parse
    // takes.
    Parse(ReadStreamToEnd(Stream, static_cast<int64_t>(kMaxDocumentSize) + 1));
    return;
  }
  const int64_t count = Stream.Size() - Stream.Position();
  if (count > static_cast<int64_t>(kMaxDocumentSize)) {
    Raise(html_err::DocumentTooLarge);
  }
  std::string source(static_cast<size_t>(count > 0 ? count : 0), '\0');
  if (!source.empty()) Stream.ReadBuffer(source.data(), static_cast<int64_t>(source.size()));
  Parse(std::move(source));
}

void TkxHtmlParser::ParseFile(const std::string& FileName) { Parse(ReadFileBytes(FileName)); }

}  // namespace kx
