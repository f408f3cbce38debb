// Byte streams: the abstract stream, memory, string and file streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A readable, writable, seekable sequence of bytes.
class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t NewSize);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  int64_t Size() { return GetSize(); }

  // Read or write exactly Count bytes, or raise EReadError / EWriteError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteString(const std::string& Bytes) {
    WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  }
  // Copies Count bytes from Source's position; Count 0 copies the whole of Source from its start
  // (a source without a size, such as a pipe, until it gives no more). Returns the number of
  // bytes copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over a growable block of memory that it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  // A stream over Data (taken over without a copy), positioned at its start.
  explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  void Clear();
  // Replaces the contents with the whole of Source (a source without a size: all it gives).
  void LoadFromStream(TStream& Source);
  void SaveToStream(TStream& Dest);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // The contents as a byte string.
  std::string ToString() const { return std::string(FData.begin(), FData.end()); }

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// A stream over a byte string.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string Data = std::string()) : FData(std::move(Data)) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;

  const std::string& DataString() const { return FData; }
  // Reads up to Count bytes from the position as a string.
  std::string ReadString(int64_t Count);

 private:
  std::string FData;
  int64_t FPosition = 0;
};

// File open modes and share modes, combined with "|".
enum : uint32_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// A stream over a file. Share modes are advisory locks: a file held with deny-write by one stream
// cannot be opened for writing by another (in this or another process), and an exclusive hold
// refuses every other open that asks for a share mode.
class TFileStream : public TStream {
 public:
  // Raises EFOpenError (or EFCreateError with fmCreate) when the file cannot be opened.
  TFileStream(const std::string& FileName, uint32_t Mode);
  ~TFileStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

// Reads a whole file into a byte string (EFOpenError when it cannot be opened); a pipe, FIFO or
// /dev/stdin, which has no size, is read to its end.
std::string ReadFileBytes(const std::string& FileName);

// Reads Stream from its position until it gives no more, at most Limit bytes when Limit is 0
// or more. The readers that go by a stream's size use it for a stream that has none (a pipe, a
// FIFO, a terminal: Size() below 0).
std::string ReadStreamToEnd(TStream& Stream, int64_t Limit = -1);

}  // namespace kx
