// Byte streams.
#include <kxsoap/platform/rtl/rtlStreams.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx {

int64_t TStream::GetSize() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    int64_t n = Read(p, Count);
    if (n <= 0) Raise(rtl_err::ReadError);
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    int64_t n = Write(p, Count);
    if (n <= 0) Raise(rtl_err::WriteError);
    p += n;
    Count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
    if (Count < 0) {
      // A source without a size is copied until it gives no more.
      int64_t copied = 0;
      uint8_t buffer[1 << 16];
      for (int64_t n; (n = Source.Read(buffer, sizeof buffer)) > 0; copied += n)
        WriteBuffer(buffer, n);
      return copied;
    }
  }
  const int64_t total = Count;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(Count, 1 << 16)) + 1);
  while (Count > 0) {
    int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return total;
}

namespace {
int64_t NewPosition(int64_t Current, int64_t Size, int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                 : Origin == TSeekOrigin::soCurrent ? Current
                                                    : Size;
  return std::max<int64_t>(0, base + Offset);
}

// Reading, writing and resizing shared by the memory and string streams over their buffers.
template <class Buffer>
int64_t ReadBytes(const Buffer& Data, int64_t& Position, void* Target, int64_t Count) {
  int64_t available = static_cast<int64_t>(Data.size()) - Position;
  int64_t n = std::max<int64_t>(0, std::min(Count, available));
  if (n > 0) std::memcpy(Target, Data.data() + Position, static_cast<size_t>(n));
  Position += n;
  return n;
}

template <class Buffer>
int64_t WriteBytes(Buffer& Data, int64_t& Position, const void* Source, int64_t Count) {
  if (Count <= 0) return 0;
  size_t end = static_cast<size_t>(Position + Count);
  if (end > Data.size()) Data.resize(end);
  std::memcpy(Data.data() + Position, Source, static_cast<size_t>(Count));
  Position += Count;
  return Count;
}

template <class Buffer>
void ResizeBytes(Buffer& Data, int64_t& Position, int64_t NewSize) {
  Data.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  Position = std::min<int64_t>(Position, static_cast<int64_t>(Data.size()));
}
}  // namespace

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  return ReadBytes(FData, FPosition, Buffer, Count);
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  return WriteBytes(FData, FPosition, Buffer, Count);
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = NewPosition(FPosition, static_cast<int64_t>(FData.size()), Offset, Origin);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) { ResizeBytes(FData, FPosition, NewSize); }

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  Source.SetPosition(0);
  int64_t n = Source.Size();
  FPosition = 0;
  if (n < 0) {
    const std::string data = ReadStreamToEnd(Source);
    FData.assign(data.begin(), data.end());
    return;
  }
  FData.resize(static_cast<size_t>(n));
  if (n > 0) Source.ReadBuffer(FData.data(), n);
}

void TMemoryStream::SaveToStream(TStream& Dest) {
  if (!FData.empty()) Dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

// ---- TStringStream

int64_t TStringStream::Read(void* Buffer, int64_t Count) {
  return ReadBytes(FData, FPosition, Buffer, Count);
}

int64_t TStringStream::Write(const void* Buffer, int64_t Count) {
  return WriteBytes(FData, FPosition, Buffer, Count);
}

int64_t TStringStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = NewPosition(FPosition, static_cast<int64_t>(FData.size()), Offset, Origin);
  return FPosition;
}

void TStringStream::SetSize(int64_t NewSize) { ResizeBytes(FData, FPosition, NewSize); }

std::string TStringStream::ReadString(int64_t Count) {
  int64_t available = static_cast<int64_t>(FData.size()) - FPosition;
  int64_t n = std::max<int64_t>(0, std::min(Count, available));
  std::string result = FData.substr(static_cast<size_t>(FPosition), static_cast<size_t>(n));
  FPosition += n;
  return result;
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& FileName, uint32_t Mode) : FFileName(FileName) {
  const bool create = (Mode & 0xFF00) == fmCreate;
  int flags = O_CLOEXEC;
  uint32_t access = Mode & 0x3;
  if (create) {
    flags |= O_RDWR | O_CREAT;
  } else if (access == fmOpenWrite) {
    flags |= O_WRONLY;
  } else if (access == fmOpenReadWrite) {
    flags |= O_RDWR;
  } else {
    flags |= O_RDONLY;
  }
  FHandle = ::open(FileName.c_str(), flags, 0666);
  auto fail = [&](int err) {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
    std::string reason = SysErrorMessage(err);
    if (create) RaiseWithCode(rtl_err::FCreateError, err, FileName, reason);
    RaiseWithCode(rtl_err::FOpenError, err, FileName, reason);
  };
  if (FHandle < 0) fail(errno);
  struct stat st {};
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) fail(EISDIR);

  // Share modes become advisory whole-file locks: exclusive and deny-write holds take an
  // exclusive lock; a writer without a share mode also needs one, so that it cannot open a file
  // another stream protects against writing; deny-read and deny-none readers take a shared lock
  // only when they do not write.
  uint32_t share = Mode & 0xF0;
  bool writes = create || access != fmOpenRead;
  int lock = 0;
  if (share == fmShareExclusive || (create && share != fmShareDenyNone)) {
    lock = LOCK_EX;
  } else if (share == fmShareDenyWrite) {
    lock = writes ? LOCK_EX : LOCK_SH;
  } else if (writes) {
    lock = share == fmShareDenyNone ? 0 : LOCK_EX;
  } else if (share != fmShareDenyNone) {
    lock = LOCK_SH;
  }
  if (lock != 0 && ::flock(FHandle, lock | LOCK_NB) != 0)
    fail(errno == EWOULDBLOCK ? EBUSY : errno);
  if (create && ::ftruncate(FHandle, 0) != 0) fail(errno);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(FHandle, Buffer, static_cast<size_t>(Count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  ssize_t n;
  do {
    n = ::write(FHandle, Buffer, static_cast<size_t>(Count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
               : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t r = ::lseek(FHandle, Offset, whence);
  return r < 0 ? -1 : r;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(FHandle, NewSize) != 0) RaiseWithCode(rtl_err::WriteError, errno);
  if (Position() > NewSize) SetPosition(NewSize);
}

std::string ReadFileBytes(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  const int64_t size = file.Size();
  if (size >= 0) {
    std::string data(static_cast<size_t>(size), '\0');
    if (!data.empty()) file.ReadBuffer(data.data(), size);
    return data;
  }
  // A pipe, a FIFO or a terminal has no size: read to its end.
  return ReadStreamToEnd(file);
}

std::string ReadStreamToEnd(TStream& Stream, int64_t Limit) {
  std::string data;
  char buffer[64 * 1024];
  while (Limit < 0 || static_cast<int64_t>(data.size()) < Limit) {
    int64_t want = static_cast<int64_t>(sizeof buffer);
    if (Limit >= 0) want = std::min(want, Limit - static_cast<int64_t>(data.size()));
    const int64_t n = Stream.Read(buffer, want);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace kx
