// Composite streams: a read-only concatenation of owned streams, and a stream that only counts.
#pragma once

#include <kxsoap/platform/rtl/rtlStreams.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kx {

// Presents several owned streams as one read-only stream, so that a body made of header text,
// item data and delimiters is never copied into one buffer. Reading repositions the sub-stream
// it reads from: nobody else may read the sub-streams meanwhile.
class TkxMultiStream : public TStream {
 public:
  TkxMultiStream() = default;
  // Frees the streams, last first.
  ~TkxMultiStream() override;

  // Appends a stream; the multi-stream owns it from then on. A null stream is ignored.
  void AddStream(std::unique_ptr<TStream> Stream);
  int StreamCount() const { return static_cast<int>(FStreams.size()); }
  TStream& Streams(int Index) const { return *FStreams.at(static_cast<size_t>(Index)); }

  // Reads from the sub-streams in order, starting at the one that holds Position.
  int64_t Read(void* Buffer, int64_t Count) override;
  // The multi-stream is read-only: writes nothing and returns 0.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Moves Position, then clamps it into 0 ... total size.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The size is the sum of the sub-streams' sizes and cannot be set: does nothing.
  void SetSize(int64_t NewSize) override;

 private:
  int64_t TotalSize() const;

  std::vector<std::unique_ptr<TStream>> FStreams;
  int64_t FPosition = 0;
};

// A stream that stores nothing: it counts position and size only, and stands for an item that
// has no data. Reads never touch the caller's buffer.
class TkxNonPersistentStream : public TStream {
 public:
  TkxNonPersistentStream() = default;

  // Advances the position over what remains (up to Count) and returns that number.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Advances the position by Count and grows the size to it; stores nothing.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Moves the position without clamping.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }
  // Sets the size; a position beyond the new size is moved back to it.
  void SetSize(int64_t NewSize) override;

 private:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

}  // namespace kx
