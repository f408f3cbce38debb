// Where canonical output goes when it is not collected whole: the sink interface the
// canonicalizer writes to in bounded chunks, and the carriage-return marker filter that shows
// markers as "&#xD;" on the way through (ShowCrReferenceBytes for a stream).
//
//   TkxCanonicalizer20010315ExclOmitComments c14n;
//   TkxCrReferenceSink shown(digestSink);
//   c14n.CanonicalizeTo(body, "", shown);
//   shown.Finish();
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// Receives canonical octets in order, in pieces of any size; the pieces joined are the output.
class TkxCanonicalSink {
 public:
  virtual ~TkxCanonicalSink();
  virtual void Write(const char* Data, std::size_t Size) = 0;
};

// Writes Size bytes to Sink in pieces of at most ChunkSize bytes each (a whole buffer handed on
// to a sink that expects bounded pieces).
void WriteChunked(TkxCanonicalSink& Sink, const char* Data, std::size_t Size,
                  std::size_t ChunkSize);

// Passes octets on to Next with every CrMarker replaced by the bytes of "&#xD;", leftmost first
// and without overlap, as ShowCrReferenceBytes does for the whole. Bytes that may begin a
// marker are held back until the next Write decides; Finish passes them on at the end.
class TkxCrReferenceSink : public TkxCanonicalSink {
 public:
  explicit TkxCrReferenceSink(TkxCanonicalSink& Next);
  ~TkxCrReferenceSink() override;
  TkxCrReferenceSink(const TkxCrReferenceSink&) = delete;
  TkxCrReferenceSink& operator=(const TkxCrReferenceSink&) = delete;

  void Write(const char* Data, std::size_t Size) override;
  // Passes on what was held back; call once, after the last Write.
  void Finish();

 private:
  TkxCanonicalSink& FNext;
  std::string FHeld;      // a proper prefix of the marker, at most its length less one
  std::string FReplaced;  // a piece with its markers replaced, reused for every piece
};

}  // namespace kx
