// The carriage-return marker scheme of kxXmlUtils: hiding character references to CR behind
// the marker before a message is parsed, and turning markers back into references or CRs.
//
// Every pass here runs over whole messages (megabytes), so each one is driven by memchr and
// memmem and appends untouched runs in bulk; a text without anything to replace is copied once.
#include <kxsoap/xml/kxXmlUtils.h>

#include <cstring>
#include <string_view>

namespace kx {

namespace {

constexpr std::string_view Marker = CrMarker;
constexpr std::string_view CrReference = "&#xD;";

// The length of a carriage-return character reference at P, which holds '&' ("&#13;",
// "&#xd;" or "&#x0d;", letters in any case), or 0 when there is none. End bounds the text.
size_t CrReferenceLength(const char* P, const char* End) {
  const size_t available = static_cast<size_t>(End - P);
  if (available < 5 || P[1] != '#') return 0;
  if (P[2] == '1') return P[3] == '3' && P[4] == ';' ? 5 : 0;
  if ((P[2] | 0x20) != 'x') return 0;
  if ((P[3] | 0x20) == 'd') return P[4] == ';' ? 5 : 0;
  if (P[3] == '0' && available >= 6 && (P[4] | 0x20) == 'd' && P[5] == ';') return 6;
  return 0;
}

// One past the first Close at or after From; End when there is none (an unclosed section runs
// to the end of the text).
const char* PastClose(const char* From, const char* End, std::string_view Close) {
  const void* hit = memmem(From, static_cast<size_t>(End - From), Close.data(), Close.size());
  return hit ? static_cast<const char*>(hit) + Close.size() : End;
}

// The end (one past the closing delimiter) of the comment, CDATA section or processing
// instruction that starts at P, which holds '<'; nullptr when none starts there. What looks
// like a character reference inside one of these is literal text.
const char* LiteralSectionEnd(const char* P, const char* End) {
  const size_t available = static_cast<size_t>(End - P);
  if (available < 2) return nullptr;
  if (P[1] == '?') return PastClose(P + 2, End, "?>");
  if (P[1] != '!') return nullptr;
  if (available >= 4 && P[2] == '-' && P[3] == '-') return PastClose(P + 4, End, "-->");
  constexpr std::string_view cdata = "<![CDATA[";
  if (available >= cdata.size() && std::memcmp(P, cdata.data(), cdata.size()) == 0)
    return PastClose(P + cdata.size(), End, "]]>");
  return nullptr;
}

// memchr and memmem over [From, End); an empty range finds nothing (its pointers may be null,
// as those of an empty byte array are).
const char* FindChar(const char* From, const char* End, char C) {
  if (From == End) return nullptr;
  return static_cast<const char*>(std::memchr(From, C, static_cast<size_t>(End - From)));
}

const char* FindMarker(const char* From, const char* End) {
  if (static_cast<size_t>(End - From) < Marker.size()) return nullptr;
  return static_cast<const char*>(
      memmem(From, static_cast<size_t>(End - From), Marker.data(), Marker.size()));
}

// Text with every marker replaced by Replacement, leftmost first and without overlap. TOut is
// a std::string or a byte array; the result is never longer than the input.
template <class TOut>
TOut ReplaceMarkers(const char* Begin, const char* End, std::string_view Replacement) {
  using TValue = typename TOut::value_type;
  auto cast = [](const char* P) { return reinterpret_cast<const TValue*>(P); };
  const char* hit = FindMarker(Begin, End);
  if (!hit) return TOut(cast(Begin), cast(End));
  TOut out;
  out.reserve(static_cast<size_t>(End - Begin));
  const char* from = Begin;
  while (hit) {
    out.insert(out.end(), cast(from), cast(hit));
    out.insert(out.end(), cast(Replacement.data()), cast(Replacement.data() + Replacement.size()));
    from = hit + Marker.size();
    hit = FindMarker(from, End);
  }
  out.insert(out.end(), cast(from), cast(End));
  return out;
}

// Calls Found(Amp, Length) for each carriage-return reference in character data or an attribute
// value, in text order. The scan keeps two positions: Amp, the next '&' still to judge, and
// Scanned, up to where the text before Amp is known to open no comment, CDATA section or
// processing instruction. Only the '<' between the two are looked at, so a text without '&' is
// never scanned for '<'.
template <class TFound>
void ForEachCrReference(const char* const Begin, const char* const End, TFound&& Found) {
  const char* amp = FindChar(Begin, End, '&');
  const char* scanned = Begin;
  while (amp) {
    if (const char* lt = FindChar(scanned, amp, '<')) {
      const char* sectionEnd = LiteralSectionEnd(lt, End);
      if (!sectionEnd) {
        scanned = lt + 1;
      } else {
        scanned = sectionEnd;
        if (sectionEnd > amp) amp = FindChar(sectionEnd, End, '&');
      }
      continue;
    }
    // The '&' stands in character data or an attribute value.
    const size_t length = CrReferenceLength(amp, End);
    if (length != 0) Found(amp, length);
    scanned = amp + (length != 0 ? length : 1);
    amp = FindChar(scanned, End, '&');
  }
}

// Replaces every marker in [Begin, End) by Replacement, which is not longer, moving the text
// towards its start; the new end.
char* CompactMarkers(char* const Begin, char* const End, std::string_view Replacement) {
  const char* hit = FindMarker(Begin, End);
  if (!hit) return End;
  char* to = Begin + (hit - Begin);
  const char* from = hit;
  while (hit) {
    if (to != hit) std::memmove(to, from, static_cast<size_t>(hit - from));
    to += hit - from;
    std::memcpy(to, Replacement.data(), Replacement.size());
    to += Replacement.size();
    from = hit + Marker.size();
    hit = FindMarker(from, End);
  }
  std::memmove(to, from, static_cast<size_t>(End - from));
  return to + (End - from);
}

}  // namespace

std::string HideCrReferences(const std::string& Text) {
  const char* const begin = Text.data();
  const char* const end = begin + Text.size();
  std::string out;
  const char* copied = begin;  // the text before this has been appended to out
  ForEachCrReference(begin, end, [&](const char* Amp, size_t Length) {
    if (copied == begin) out.reserve(Text.size() + Text.size() / 16 + Marker.size());
    out.append(copied, Amp);
    out.append(Marker);
    copied = Amp + Length;
  });
  if (copied == begin) return Text;
  out.append(copied, end);
  return out;
}

TkxHiddenCrReferences::TkxHiddenCrReferences(std::string& Text) : FText(Text) {
  const char* const begin = Text.data();
  size_t removed = 0;  // the bytes of all references found
  ForEachCrReference(begin, begin + Text.size(), [&](const char* Amp, size_t Length) {
    FOffsets.push_back(static_cast<size_t>(Amp - begin));
    FReferences.append(Amp, Length);
    removed += Length;
  });
  if (FOffsets.empty()) return;
  // The markers are longer than the references: the text grows once and is rewritten from the
  // back, each run between two references moved once. FOffsets become the markers' places.
  const size_t size = Text.size();
  Text.resize(size - removed + FOffsets.size() * Marker.size());
  char* const data = Text.data();
  size_t from = size;       // the end of the run still to move, in the old text
  size_t to = Text.size();  // where that run ends in the new text
  size_t referenceEnd = FReferences.size();
  for (size_t i = FOffsets.size(); i-- > 0;) {
    // Every reference ends in its only ';'.
    const size_t previous = FReferences.rfind(';', referenceEnd - 2);
    const size_t length = referenceEnd - (previous == std::string::npos ? 0 : previous + 1);
    referenceEnd -= length;
    const size_t runBegin = FOffsets[i] + length;
    to -= from - runBegin;
    std::memmove(data + to, data + runBegin, from - runBegin);
    to -= Marker.size();
    std::memcpy(data + to, Marker.data(), Marker.size());
    from = FOffsets[i];
    FOffsets[i] = to;
  }
}

TkxHiddenCrReferences::~TkxHiddenCrReferences() { Restore(); }

void TkxHiddenCrReferences::Restore() noexcept {
  if (FOffsets.empty()) return;
  // Each reference is shorter than its marker: the text is compacted towards its start.
  char* const data = FText.data();
  size_t to = FOffsets.front();
  size_t referenceBegin = 0;
  for (size_t i = 0; i < FOffsets.size(); ++i) {
    const size_t runBegin = FOffsets[i] + Marker.size();
    const size_t runEnd = i + 1 < FOffsets.size() ? FOffsets[i + 1] : FText.size();
    const size_t length = FReferences.find(';', referenceBegin) + 1 - referenceBegin;
    std::memcpy(data + to, FReferences.data() + referenceBegin, length);
    to += length;
    referenceBegin += length;
    std::memmove(data + to, data + runBegin, runEnd - runBegin);
    to += runEnd - runBegin;
  }
  FText.resize(to);
  FOffsets.clear();
  FReferences.clear();
}

std::string ShowCrReferences(const std::string& Text) {
  return ReplaceMarkers<std::string>(Text.data(), Text.data() + Text.size(), CrReference);
}

TkxByteArray ShowCrReferenceBytes(const TkxByteArray& Bytes) {
  const char* begin = reinterpret_cast<const char*>(Bytes.data());
  return ReplaceMarkers<TkxByteArray>(begin, begin + Bytes.size(), CrReference);
}

TkxByteArray ShowCrReferenceBytes(TkxByteArray&& Bytes) {
  static_assert(CrReference.size() <= std::string_view(CrMarker).size(), "rewritten in place");
  char* const begin = reinterpret_cast<char*>(Bytes.data());
  Bytes.resize(
      static_cast<size_t>(CompactMarkers(begin, begin + Bytes.size(), CrReference) - begin));
  return std::move(Bytes);
}

std::string ShowCrReferences(std::string&& Text) {
  char* const begin = Text.data();
  Text.resize(static_cast<size_t>(CompactMarkers(begin, begin + Text.size(), CrReference) - begin));
  return std::move(Text);
}

std::string CrMarkersToCr(const std::string& Text) {
  return ReplaceMarkers<std::string>(Text.data(), Text.data() + Text.size(), "\r");
}

}  // namespace kx
