// Composite streams: reading across sub-streams, clamped seeks, read-only writes, and the
// counting-only stream.
#include <kxsoap/text/kxStreams.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace kx {
namespace {

std::unique_ptr<TStream> Bytes(const std::string& S) { return std::make_unique<TStringStream>(S); }

// Streams of 3, 0 and 5 bytes.
std::unique_ptr<TkxMultiStream> ThreeParts() {
  auto multi = std::make_unique<TkxMultiStream>();
  multi->AddStream(Bytes("abc"));
  multi->AddStream(Bytes(""));
  multi->AddStream(Bytes("defgh"));
  return multi;
}

std::string ReadAll(TStream& S, int64_t Count) {
  std::string buffer(static_cast<size_t>(Count), '\0');
  int64_t n = S.Read(buffer.data(), Count);
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

// A stream that claims more bytes than it delivers.
class TShortStream : public TStringStream {
 public:
  TShortStream() : TStringStream("xyz") {}
  int64_t GetSize() override { return 10; }
};

// A stream that delivers at most one byte per read.
class TTrickleStream : public TStringStream {
 public:
  using TStringStream::TStringStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    return TStringStream::Read(Buffer, Count > 0 ? 1 : 0);
  }
};

// Counts its own destruction into a shared log.
class TLoggedStream : public TStringStream {
 public:
  TLoggedStream(std::string& Log, char Name) : FLog(Log), FName(Name) {}
  ~TLoggedStream() override { FLog += FName; }

 private:
  std::string& FLog;
  char FName;
};

TEST(TkxMultiStream, ReadsAcrossStreamsInOrder) {
  auto multi = ThreeParts();
  EXPECT_EQ(multi->Size(), 8);
  EXPECT_EQ(ReadAll(*multi, 8), "abcdefgh");
  EXPECT_EQ(multi->Position(), 8);
  EXPECT_EQ(ReadAll(*multi, 4), "");

  multi->SetPosition(6);
  EXPECT_EQ(ReadAll(*multi, 10), "gh");

  // Small reads that straddle the boundaries, and a read starting inside the first stream.
  multi->SetPosition(0);
  std::string pieces;
  for (int i = 0; i < 3; ++i) pieces += ReadAll(*multi, 3) + "|";
  EXPECT_EQ(pieces, "abc|def|gh|");
  multi->SetPosition(2);
  EXPECT_EQ(ReadAll(*multi, 3), "cde");
}

TEST(TkxMultiStream, ReadsEveryByteFromStreamsThatDeliverInPieces) {
  TkxMultiStream multi;
  multi.AddStream(std::make_unique<TTrickleStream>("abc"));
  multi.AddStream(std::make_unique<TTrickleStream>("de"));
  EXPECT_EQ(ReadAll(multi, 5), "abcde");
}

TEST(TkxMultiStream, StopsAtAStreamThatDeliversLessThanItsSize) {
  TkxMultiStream multi;
  multi.AddStream(std::make_unique<TShortStream>());
  multi.AddStream(Bytes("after"));
  // The later stream's bytes never take the place of the missing ones.
  EXPECT_EQ(ReadAll(multi, 15), "xyz");
  multi.SetPosition(10);
  EXPECT_EQ(ReadAll(multi, 15), "after");
}

TEST(TkxMultiStream, SeekClampsIntoTheStream) {
  auto multi = ThreeParts();
  struct Case {
    const char* Name;
    int64_t Offset;
    TSeekOrigin Origin;
    int64_t Expected;
  };
  const Case cases[] = {
      {"beyond the end", 100, TSeekOrigin::soBeginning, 8},
      {"negative", -5, TSeekOrigin::soBeginning, 0},
      {"from the end", -3, TSeekOrigin::soEnd, 5},
      {"past the end from the end", 4, TSeekOrigin::soEnd, 8},
      {"back from the current", -2, TSeekOrigin::soCurrent, 6},
      {"huge offset", std::numeric_limits<int64_t>::max(), TSeekOrigin::soCurrent, 8},
      {"huge negative", std::numeric_limits<int64_t>::min(), TSeekOrigin::soEnd, 0},
  };
  for (const auto& c : cases) {
    multi->Seek(8, TSeekOrigin::soBeginning);
    EXPECT_EQ(multi->Seek(c.Offset, c.Origin), c.Expected) << c.Name;
  }
}

TEST(TkxMultiStream, IsReadOnly) {
  auto multi = ThreeParts();
  EXPECT_EQ(multi->Write("zz", 2), 0);
  multi->SetSize(1);
  EXPECT_EQ(multi->Size(), 8);
  EXPECT_THROW(multi->WriteBuffer("zz", 2), EWriteError);
  multi->SetPosition(0);
  EXPECT_EQ(ReadAll(*multi, 8), "abcdefgh");
}

TEST(TkxMultiStream, OwnsAndFreesItsStreamsLastFirst) {
  std::string log;
  {
    TkxMultiStream multi;
    multi.AddStream(std::make_unique<TLoggedStream>(log, 'a'));
    multi.AddStream(nullptr);
    multi.AddStream(std::make_unique<TLoggedStream>(log, 'b'));
    EXPECT_EQ(multi.StreamCount(), 2);
    EXPECT_EQ(multi.Size(), 0);
    EXPECT_EQ(ReadAll(multi, 4), "");
  }
  EXPECT_EQ(log, "ba");
}

TEST(TkxNonPersistentStream, CountsWithoutStoring) {
  TkxNonPersistentStream s;
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Read(buffer, 4), 0);

  EXPECT_EQ(s.Write("0123456789", 10), 10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 10);
  s.SetPosition(0);
  EXPECT_EQ(s.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "####");  // the buffer is not written
  EXPECT_EQ(s.Read(buffer, 16), 6);
  EXPECT_EQ(s.Read(buffer, 16), 0);

  // Seeks are not clamped; reads and writes at a negative position do nothing.
  EXPECT_EQ(s.Seek(25, TSeekOrigin::soBeginning), 25);
  EXPECT_EQ(s.Read(buffer, 1), 0);
  EXPECT_EQ(s.Seek(-30, TSeekOrigin::soEnd), -20);
  EXPECT_EQ(s.Read(buffer, 1), 0);
  EXPECT_EQ(s.Write(buffer, 1), 0);
  EXPECT_EQ(s.Size(), 10);
  s.SetPosition(0);
  EXPECT_EQ(s.Read(buffer, -1), 0);
  EXPECT_EQ(s.Write(buffer, -1), 0);
  EXPECT_EQ(s.Write(buffer, 0), 0);
}

TEST(TkxNonPersistentStream, SetSizeMovesThePositionBack) {
  TkxNonPersistentStream s;
  s.Write("abcdefgh", 8);
  s.SetSize(20);
  EXPECT_EQ(s.Position(), 8);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 3);
  // Writing beyond the size grows it from the position.
  s.SetPosition(1);
  EXPECT_EQ(s.Write("xy", 2), 2);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Write("xyz", 3), 3);
  EXPECT_EQ(s.Size(), 6);
}

TEST(TkxNonPersistentStream, ExtremePositionsDoNotOverflow) {
  TkxNonPersistentStream s;
  const int64_t max = std::numeric_limits<int64_t>::max();
  s.Seek(max - 1, TSeekOrigin::soBeginning);
  EXPECT_EQ(s.Write("abc", 3), 1);
  EXPECT_EQ(s.Size(), max);
  EXPECT_EQ(s.Seek(10, TSeekOrigin::soCurrent), max);
  EXPECT_EQ(s.Seek(5, TSeekOrigin::soEnd), max);
}

TEST(TkxNonPersistentStream, CopiesIntoOtherStreamsAsEmptyData) {
  TkxNonPersistentStream s;
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(s, 0), 0);
  EXPECT_EQ(target.Size(), 0);
}

}  // namespace
}  // namespace kx
