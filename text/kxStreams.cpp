// Composite streams.
#include <kxsoap/text/kxStreams.h>

#include <algorithm>
#include <limits>

namespace kx {

namespace {

// Offset arithmetic that saturates instead of overflowing: a hostile seek offset must not
// wrap a position around.
int64_t SaturatingAdd(int64_t A, int64_t B) {
  int64_t result;
  if (!__builtin_add_overflow(A, B, &result)) return result;
  return B > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

// ---- TkxMultiStream

TkxMultiStream::~TkxMultiStream() {
  while (!FStreams.empty()) FStreams.pop_back();
}

void TkxMultiStream::AddStream(std::unique_ptr<TStream> Stream) {
  if (Stream) FStreams.push_back(std::move(Stream));
}

int64_t TkxMultiStream::TotalSize() const {
  int64_t total = 0;
  for (const auto& stream : FStreams)
    total = SaturatingAdd(total, std::max<int64_t>(0, stream->Size()));
  return total;
}

int64_t TkxMultiStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t total = 0;
  int64_t start = 0;  // offset of the current sub-stream within the whole
  for (const auto& stream : FStreams) {
    const int64_t end = SaturatingAdd(start, std::max<int64_t>(0, stream->Size()));
    if (FPosition < end) {
      stream->SetPosition(FPosition - start);
      const int64_t want = std::min(Count, end - FPosition);
      int64_t got = 0;
      while (got < want) {
        int64_t n = stream->Read(out + got, want - got);
        if (n <= 0) break;
        got += std::min(n, want - got);
      }
      out += got;
      total += got;
      FPosition += got;
      Count -= got;
      // A sub-stream that delivers less than its size ends the read here, so that no byte of
      // a later stream is put where this one's bytes belong.
      if (got < want || Count <= 0) break;
    }
    start = end;
  }
  return total;
}

int64_t TkxMultiStream::Write(const void*, int64_t) { return 0; }

int64_t TkxMultiStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t size = TotalSize();
  switch (Origin) {
    case TSeekOrigin::soBeginning:
      FPosition = Offset;
      break;
    case TSeekOrigin::soCurrent:
      FPosition = SaturatingAdd(FPosition, Offset);
      break;
    case TSeekOrigin::soEnd:
      FPosition = SaturatingAdd(size, Offset);
      break;
  }
  FPosition = std::clamp<int64_t>(FPosition, 0, size);
  return FPosition;
}

void TkxMultiStream::SetSize(int64_t) {}

// ---- TkxNonPersistentStream

int64_t TkxNonPersistentStream::Read(void*, int64_t Count) {
  if (FPosition < 0 || Count < 0) return 0;
  const int64_t remaining = FSize - FPosition;
  if (remaining <= 0) return 0;
  const int64_t n = std::min(Count, remaining);
  FPosition += n;
  return n;
}

int64_t TkxNonPersistentStream::Write(const void*, int64_t Count) {
  if (FPosition < 0 || Count < 0) return 0;
  // Count only what fits below the largest position.
  Count = std::min(Count, std::numeric_limits<int64_t>::max() - FPosition);
  if (FPosition + Count <= 0) return 0;
  FPosition += Count;
  FSize = std::max(FSize, FPosition);
  return Count;
}

int64_t TkxNonPersistentStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case TSeekOrigin::soBeginning:
      FPosition = Offset;
      break;
    case TSeekOrigin::soCurrent:
      FPosition = SaturatingAdd(FPosition, Offset);
      break;
    case TSeekOrigin::soEnd:
      FPosition = SaturatingAdd(FSize, Offset);
      break;
  }
  return FPosition;
}

void TkxNonPersistentStream::SetSize(int64_t NewSize) {
  if (NewSize == FSize) return;
  FSize = NewSize;
  if (FSize < FPosition) FPosition = FSize;
}

}  // namespace kx
