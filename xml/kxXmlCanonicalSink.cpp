// The sink interface, chunked writes and the streaming carriage-return marker filter.
#include <kxsoap/xml/kxXmlCanonicalSink.h>

#include <kxsoap/xml/kxXmlUtils.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kx {

namespace {

constexpr std::string_view Marker = CrMarker;
constexpr std::string_view CrReference = "&#xD;";

// True when some proper prefix of the marker ends with a shorter prefix of it. Without such an
// overlap a held prefix that the next bytes do not continue cannot hold the start of another
// marker, so it is passed on whole.
constexpr bool MarkerPrefixesOverlap() {
  for (std::size_t length = 2; length < Marker.size(); ++length)
    for (std::size_t border = 1; border < length; ++border)
      if (Marker.substr(0, border) == Marker.substr(length - border, border)) return true;
  return false;
}
static_assert(!MarkerPrefixesOverlap(), "a held marker prefix must not hold another's start");

const char* FindMarker(const char* From, const char* End) {
  if (static_cast<std::size_t>(End - From) < Marker.size()) return nullptr;
  return static_cast<const char*>(
      memmem(From, static_cast<std::size_t>(End - From), Marker.data(), Marker.size()));
}

// The length of the longest proper prefix of the marker that [Begin, End) ends with.
std::size_t HeldLength(const char* Begin, const char* End) {
  const std::size_t most = std::min(Marker.size() - 1, static_cast<std::size_t>(End - Begin));
  for (std::size_t length = most; length > 0; --length)
    if (std::memcmp(End - length, Marker.data(), length) == 0) return length;
  return 0;
}

}  // namespace

TkxCanonicalSink::~TkxCanonicalSink() = default;

void WriteChunked(TkxCanonicalSink& Sink, const char* Data, std::size_t Size,
                  std::size_t ChunkSize) {
  const std::size_t chunk = std::max<std::size_t>(ChunkSize, 1);
  while (Size > 0) {
    const std::size_t piece = std::min(Size, chunk);
    Sink.Write(Data, piece);
    Data += piece;
    Size -= piece;
  }
}

// ---- TkxCrReferenceSink

TkxCrReferenceSink::TkxCrReferenceSink(TkxCanonicalSink& Next) : FNext(Next) {}

TkxCrReferenceSink::~TkxCrReferenceSink() = default;

void TkxCrReferenceSink::Write(const char* Data, std::size_t Size) {
  const char* from = Data;
  const char* const end = Data + Size;
  if (!FHeld.empty()) {
    // The held bytes begin a marker: the new bytes complete it, continue it or end it.
    const std::string_view rest = Marker.substr(FHeld.size());
    const std::size_t compared = std::min(rest.size(), Size);
    if (std::memcmp(from, rest.data(), compared) == 0) {
      if (compared < rest.size()) {
        FHeld.append(from, compared);
        return;
      }
      FHeld.clear();
      FNext.Write(CrReference.data(), CrReference.size());
      from += compared;
    } else {
      FNext.Write(FHeld.data(), FHeld.size());
      FHeld.clear();
    }
  }
  // Markers are rare: a piece without one goes on as it is, one with markers in one piece.
  const char* hit = FindMarker(from, end);
  std::string& replaced = FReplaced;
  replaced.clear();
  while (hit) {
    replaced.append(from, hit).append(CrReference);
    from = hit + Marker.size();
    hit = FindMarker(from, end);
  }
  const std::size_t held = HeldLength(from, end);
  const char* const passed = end - held;
  if (replaced.empty()) {
    if (passed != from) FNext.Write(from, static_cast<std::size_t>(passed - from));
  } else {
    replaced.append(from, passed);
    FNext.Write(replaced.data(), replaced.size());
  }
  FHeld.assign(passed, held);
}

void TkxCrReferenceSink::Finish() {
  if (FHeld.empty()) return;
  FNext.Write(FHeld.data(), FHeld.size());
  FHeld.clear();
}

}  // namespace kx
