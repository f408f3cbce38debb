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

}  // namespace

// The scan keeps two positions: Amp, the next '&' still to judge, and Scanned, up to where the
// text before Amp is known to open no comment, CDATA section or processing instruction. Only
// the '<' between the two are looked at, so a text without '&' is never scanned for '<'.
std::string HideCrReferences(const std::string& Text) {
  const char* const begin = Text.data();
  const char* const end = begin + Text.size();
  const char* amp = FindChar(begin, end, '&');
  if (!amp) return Text;
  std::string out;
  const char* copied = begin;  // the text before this has been appended to out
  const char* scanned = begin;
  while (amp) {
    if (const char* lt = FindChar(scanned, amp, '<')) {
      const char* sectionEnd = LiteralSectionEnd(lt, end);
      if (!sectionEnd) {
        scanned = lt + 1;
      } else {
        scanned = sectionEnd;
        if (sectionEnd > amp) amp = FindChar(sectionEnd, end, '&');
      }
      continue;
    }
    // The '&' stands in character data or an attribute value.
    const size_t length = CrReferenceLength(amp, end);
    if (length != 0) {
      if (copied == begin) out.reserve(Text.size() + Text.size() / 16 + Marker.size());
      out.append(copied, amp);
      out.append(Marker);
      copied = amp + length;
    }
    scanned = amp + (length != 0 ? length : 1);
    amp = FindChar(scanned, end, '&');
  }
  if (copied == begin) return Text;
  out.append(copied, end);
  return out;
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
  char* const end = begin + Bytes.size();
  const char* hit = FindMarker(begin, end);
  if (!hit) return std::move(Bytes);
  // The reference is shorter than the marker: the text is compacted towards its start.
  char* to = const_cast<char*>(hit);
  const char* from = hit;
  while (hit) {
    if (to != hit) std::memmove(to, from, static_cast<size_t>(hit - from));
    to += hit - from;
    std::memcpy(to, CrReference.data(), CrReference.size());
    to += CrReference.size();
    from = hit + Marker.size();
    hit = FindMarker(from, end);
  }
  std::memmove(to, from, static_cast<size_t>(end - from));
  to += end - from;
  Bytes.resize(static_cast<size_t>(to - begin));
  return std::move(Bytes);
}

std::string CrMarkersToCr(const std::string& Text) {
  return ReplaceMarkers<std::string>(Text.data(), Text.data() + Text.size(), "\r");
}

}  // namespace kx
