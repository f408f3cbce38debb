// Content encoder: Base64, Quoted-Printable and UUEncode, stream to stream.
//
// The hot loops are table driven and work on whole blocks in memory: Base64 encoding reads the
// source at once and writes the text in one buffer; Base64 decoding decodes batches in place;
// Quoted-Printable and UUEncode collect their output in a fixed block that is written out
// whenever it fills.
#include <kxsoap/text/kxEncoder.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/text/kxTranslator.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>

namespace kx {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int32_t kDefaultBatchSize = 8192;
constexpr int32_t kDefaultCharsPerLine = 76;

// ---- Base64 tables

// Two Base64 characters for each 12-bit value, so that one lookup encodes half a group.
struct TBase64EncodeTable {
  std::array<uint16_t, 4096> Pairs{};  // the two characters in memory order
};

constexpr TBase64EncodeTable MakeEncodeTable() {
  TBase64EncodeTable t;
  for (unsigned v = 0; v < 4096; ++v) {
    const auto hi = static_cast<unsigned char>(kBase64Alphabet[v >> 6]);
    const auto lo = static_cast<unsigned char>(kBase64Alphabet[v & 63]);
    if constexpr (std::endian::native == std::endian::little) {
      t.Pairs[v] = static_cast<uint16_t>(hi | (lo << 8));
    } else {
      t.Pairs[v] = static_cast<uint16_t>((hi << 8) | lo);
    }
  }
  return t;
}

constexpr TBase64EncodeTable kEncodeTable = MakeEncodeTable();

// Character classes of the decoder: 0-63 are alphabet values.
constexpr int8_t kSkip = -2;     // CR, LF, blank and '=': ignored wherever they stand
constexpr int8_t kInvalid = -1;  // anything else outside the alphabet

// A bit that no valid shifted value reaches: set in the fast tables for every non-alphabet byte.
constexpr uint32_t kNotAlphabet = 0x01000000;

// Per-position tables hold the value already shifted to its place in the 24-bit group, so a group
// of four characters is four lookups and three ORs.
struct TBase64DecodeTables {
  std::array<int8_t, 256> Value{};
  std::array<uint32_t, 256> D0{}, D1{}, D2{}, D3{};
};

constexpr TBase64DecodeTables MakeDecodeTables() {
  TBase64DecodeTables t;
  for (unsigned c = 0; c < 256; ++c) {
    t.Value[c] = kInvalid;
    t.D0[c] = t.D1[c] = t.D2[c] = t.D3[c] = kNotAlphabet;
  }
  for (char c : {'\r', '\n', ' ', '='}) t.Value[static_cast<unsigned char>(c)] = kSkip;
  for (unsigned v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(kBase64Alphabet[v]);
    t.Value[c] = static_cast<int8_t>(v);
    t.D0[c] = v << 18;
    t.D1[c] = v << 12;
    t.D2[c] = v << 6;
    t.D3[c] = v;
  }
  return t;
}

constexpr TBase64DecodeTables kDecodeTables = MakeDecodeTables();

inline uint64_t LoadBigEndian64(const uint8_t* P) {
  uint64_t v;
  std::memcpy(&v, P, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void StoreBigEndian64(uint8_t* P, uint64_t V) {
  if constexpr (std::endian::native == std::endian::little) V = __builtin_bswap64(V);
  std::memcpy(P, &V, 8);
}

// Encodes Groups full groups of three bytes; End is the end of the readable input, which lets
// the loop load eight bytes at a time while they are there.
inline char* EncodeGroups(const uint8_t* In, size_t Groups, char* Out, const uint8_t* End) {
  const auto& pairs = kEncodeTable.Pairs;
  // Four groups per step: two overlapping 64-bit loads give 48 bits each.
  while (Groups >= 4 && In + 14 <= End) {
    const uint64_t a = LoadBigEndian64(In);
    const uint64_t b = LoadBigEndian64(In + 6);
    const uint16_t c[8] = {pairs[(a >> 52) & 0xFFF], pairs[(a >> 40) & 0xFFF],
                           pairs[(a >> 28) & 0xFFF], pairs[(a >> 16) & 0xFFF],
                           pairs[(b >> 52) & 0xFFF], pairs[(b >> 40) & 0xFFF],
                           pairs[(b >> 28) & 0xFFF], pairs[(b >> 16) & 0xFFF]};
    std::memcpy(Out, c, sizeof c);
    In += 12;
    Out += 16;
    Groups -= 4;
  }
  for (; Groups > 0; --Groups) {
    const uint32_t v = (uint32_t{In[0]} << 16) | (uint32_t{In[1]} << 8) | In[2];
    const uint16_t c[2] = {pairs[v >> 12], pairs[v & 0xFFF]};
    std::memcpy(Out, c, sizeof c);
    In += 3;
    Out += 4;
  }
  return Out;
}

// Encodes the final one or two bytes with their padding.
inline char* EncodeTail(const uint8_t* In, size_t Count, char* Out) {
  const uint32_t v = (uint32_t{In[0]} << 16) | (Count > 1 ? uint32_t{In[1]} << 8 : 0);
  Out[0] = kBase64Alphabet[v >> 18];
  Out[1] = kBase64Alphabet[(v >> 12) & 63];
  Out[2] = Count > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
  Out[3] = '=';
  return Out + 4;
}

// Decoding state carried from one batch to the next.
struct TBase64State {
  unsigned Count = 0;    // characters taken of the current group (0 to 3)
  unsigned Partial = 0;  // the bits of the byte being completed
};

constexpr size_t kNoError = std::numeric_limits<size_t>::max();

// Decodes In[0, N) into Out and returns the number of bytes produced. Out may be In (decoding in
// place: every write stays behind the reads) and must have room for 8 bytes more than the
// result. BadIndex receives the index of the first character outside the alphabet (decoding
// stops there) or kNoError.
size_t DecodeBase64Block(const uint8_t* In, size_t N, uint8_t* Out, TBase64State& State,
                         size_t& BadIndex) {
  const auto& t = kDecodeTables;
  size_t i = 0;
  size_t o = 0;
  unsigned count = State.Count;
  unsigned partial = State.Partial;
  BadIndex = kNoError;
  for (;;) {
    if (count == 0) {
      // Fast path: eight alphabet characters give six bytes, stored as one 64-bit word; then a
      // group of four, and a line break between groups, without leaving it.
      for (;;) {
        while (i + 8 <= N) {
          const uint32_t x = t.D0[In[i]] | t.D1[In[i + 1]] | t.D2[In[i + 2]] | t.D3[In[i + 3]];
          const uint32_t y = t.D0[In[i + 4]] | t.D1[In[i + 5]] | t.D2[In[i + 6]] | t.D3[In[i + 7]];
          if ((x | y) & kNotAlphabet) break;
          StoreBigEndian64(Out + o, (uint64_t{x} << 40) | (uint64_t{y} << 16));
          o += 6;
          i += 8;
        }
        if (i + 4 <= N) {
          const uint32_t x = t.D0[In[i]] | t.D1[In[i + 1]] | t.D2[In[i + 2]] | t.D3[In[i + 3]];
          if (!(x & kNotAlphabet)) {
            Out[o] = static_cast<uint8_t>(x >> 16);
            Out[o + 1] = static_cast<uint8_t>(x >> 8);
            Out[o + 2] = static_cast<uint8_t>(x);
            o += 3;
            i += 4;
            continue;
          }
        }
        if (i + 2 <= N && In[i] == '\r' && In[i + 1] == '\n') {
          i += 2;
          continue;
        }
        break;
      }
    }
    if (i >= N) break;
    const int v = t.Value[In[i++]];
    if (v < 0) {
      if (v == kSkip) continue;
      BadIndex = i - 1;
      break;
    }
    const auto u = static_cast<unsigned>(v);
    switch (count) {
      case 0:
        partial = u << 2;
        count = 1;
        break;
      case 1:
        Out[o++] = static_cast<uint8_t>(partial | (u >> 4));
        partial = (u << 4) & 0xFF;
        count = 2;
        break;
      case 2:
        Out[o++] = static_cast<uint8_t>(partial | (u >> 2));
        partial = (u << 6) & 0xFF;
        count = 3;
        break;
      default:
        Out[o++] = static_cast<uint8_t>(partial | u);
        count = 0;
        break;
    }
  }
  State.Count = count;
  State.Partial = partial;
  return o;
}

// ---- shared helpers

// Output collected in a fixed block and written to the destination whenever it fills. Callers
// ask for room before each step; a step never needs more than kSlack bytes.
class TChunkWriter {
 public:
  static constexpr size_t kCapacity = 1 << 16;
  static constexpr size_t kSlack = 256;

  explicit TChunkWriter(TStream& Destination)
      : FDestination(Destination),
        FBuffer(std::make_unique_for_overwrite<char[]>(kCapacity + kSlack)) {
    P = FBuffer.get();
  }
  TChunkWriter(const TChunkWriter&) = delete;
  TChunkWriter& operator=(const TChunkWriter&) = delete;

  void Room() {
    if (P >= FBuffer.get() + kCapacity) Flush();
  }
  void Flush() {
    const auto n = static_cast<int64_t>(P - FBuffer.get());
    if (n > 0) FDestination.WriteBuffer(FBuffer.get(), n);
    P = FBuffer.get();
  }

  char* P;  // the next byte to write

 private:
  TStream& FDestination;
  std::unique_ptr<char[]> FBuffer;
};

// The memory of a memory or string stream at its position, or nullptr for other streams (and
// when the stream is also the destination, whose memory moves as it grows).
const uint8_t* DirectMemory(TStream& Source, const TStream& Destination) {
  if (&Source == &Destination) return nullptr;
  if (typeid(Source) == typeid(TMemoryStream)) {
    return static_cast<TMemoryStream&>(Source).Memory() + Source.Position();
  }
  if (typeid(Source) == typeid(TStringStream)) {
    return reinterpret_cast<const uint8_t*>(
               static_cast<TStringStream&>(Source).DataString().data()) +
           Source.Position();
  }
  return nullptr;
}

// The rest of a source stream as one block: the stream's own memory where it has one (no copy),
// otherwise the bytes read into a block of its own. Either way the source ends at its end.
class TSourceView {
 public:
  TSourceView(TStream& Source, const TStream& Destination, int64_t Total) {
    FData = DirectMemory(Source, Destination);
    if (FData) {
      Source.Seek(Total, TSeekOrigin::soCurrent);
    } else {
      FCopy = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Total));
      Source.ReadBuffer(FCopy.get(), Total);
      FData = FCopy.get();
    }
  }
  TSourceView(const TSourceView&) = delete;
  TSourceView& operator=(const TSourceView&) = delete;

  const uint8_t* Data() const { return FData; }

 private:
  const uint8_t* FData = nullptr;
  std::unique_ptr<uint8_t[]> FCopy;
};

// Room to write output at the destination's position: for a memory stream positioned at its end
// its own memory (grown as needed), otherwise a block whose committed bytes are written to the
// stream. A memory stream ends up holding exactly the committed bytes, also when an error stops
// the work.
class TByteSink {
 public:
  static constexpr size_t kSlack = 8;

  // Source is the stream being read: when it is the destination too, its memory is left alone.
  TByteSink(TStream& Destination, const TStream& Source) : FDestination(Destination) {
    if (typeid(Destination) == typeid(TMemoryStream) && &Destination != &Source &&
        Destination.Position() == Destination.Size()) {
      FMemory = &static_cast<TMemoryStream&>(Destination);
      FStart = FMemory->Position();
    }
  }
  TByteSink(const TByteSink&) = delete;
  TByteSink& operator=(const TByteSink&) = delete;
  ~TByteSink() {
    if (FMemory) {
      const int64_t end = FStart + FCommitted;
      FMemory->SetSize(end);  // drops the room that was made but not used
      FMemory->SetPosition(end);
    }
  }

  // A place for Count bytes (and kSlack more that may be scribbled on).
  uint8_t* Reserve(size_t Count) {
    const size_t need = Count + kSlack;
    if (FMemory) {
      const int64_t end = FStart + FCommitted + static_cast<int64_t>(need);
      if (end > FMemory->Size()) FMemory->SetSize(end);
      return FMemory->Memory() + FStart + FCommitted;
    }
    if (need > FCapacity) {
      FBuffer = std::make_unique_for_overwrite<uint8_t[]>(need);
      FCapacity = need;
    }
    return FBuffer.get();
  }
  // Keeps the first Count bytes of the last reservation.
  void Commit(size_t Count) {
    if (!FMemory && Count > 0) FDestination.WriteBuffer(FBuffer.get(), static_cast<int64_t>(Count));
    FCommitted += static_cast<int64_t>(Count);
  }

 private:
  TStream& FDestination;
  TMemoryStream* FMemory = nullptr;
  int64_t FStart = 0;
  int64_t FCommitted = 0;
  std::unique_ptr<uint8_t[]> FBuffer;
  size_t FCapacity = 0;
};

// ---- Quoted-Printable

// How the encoder writes each byte: as it is, as an escape, or (blank, CR) depending on what
// follows. A tab is always escaped, being a control character.
enum TQpClass : uint8_t { qpLiteral, qpEscape, qpBlank, qpCarriageReturn };

constexpr std::array<uint8_t, 256> MakeQpClasses() {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    t[b] = ((b >= 32 && b <= 60) || (b >= 62 && b <= 126)) ? qpLiteral : qpEscape;
  }
  t[' '] = qpBlank;
  t['\r'] = qpCarriageReturn;
  return t;
}

constexpr std::array<uint8_t, 256> kQpClasses = MakeQpClasses();

// Hexadecimal digit values of either case; -1 for other characters.
constexpr std::array<int8_t, 256> MakeHexValues() {
  std::array<int8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = -1;
  for (unsigned c = 0; c < 10; ++c) t['0' + c] = static_cast<int8_t>(c);
  for (unsigned c = 0; c < 6; ++c) {
    t['A' + c] = static_cast<int8_t>(10 + c);
    t['a' + c] = static_cast<int8_t>(10 + c);
  }
  return t;
}

constexpr std::array<int8_t, 256> kHexValues = MakeHexValues();

inline char* PutEscape(char* P, uint8_t B) {
  P[0] = '=';
  P[1] = kHexDigits[B >> 4];
  P[2] = kHexDigits[B & 15];
  return P + 3;
}

// ---- UUEncode

// A 6-bit value as a UUEncode character: code v + 32, but 0 as the grave accent.
constexpr char UUChar(unsigned V) { return V == 0 ? '`' : static_cast<char>(V + 32); }
constexpr unsigned UUValue(uint8_t C) { return (static_cast<unsigned>(C) - 32u) & 63u; }

}  // namespace

// ---- TkxEncoder: properties and dispatch

TkxEncoder::TkxEncoder(TComponent* Owner) : TComponent(Owner) {}

TkxEncoder::~TkxEncoder() = default;

void TkxEncoder::DefineProperties(TFiler& Filer) {
  TComponent::DefineProperties(Filer);
  auto toInt32 = [](int64_t V) {
    if (V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max()) {
      Raise(rtl_err::InvalidPropertyValue);
    }
    return static_cast<int32_t>(V);
  };
  Filer.EnumProperty("EncodeMethod", FEncodeMethod, cmBase64,
                     {"cmNone", "cmQuotedPrintable", "cmBase64", "cmUUEncode", "cm8Bit"},
                     [this](int V) { FEncodeMethod = static_cast<TkxEncodeMethod>(V); });
  Filer.IntProperty("CharsPerLine", FCharsPerLine, kDefaultCharsPerLine,
                    [this, toInt32](int64_t V) { FCharsPerLine = toInt32(V); });
  Filer.BoolProperty("SuppressCrlf", FSuppressCrlf, false, [this](bool V) { FSuppressCrlf = V; });
  Filer.IntProperty("BatchSize", FBatchSize, kDefaultBatchSize,
                    [this, toInt32](int64_t V) { FBatchSize = toInt32(V); });
  Filer.BoolProperty("AllowESC", FAllowESC, false, [this](bool V) { FAllowESC = V; });
  Filer.StringProperty("CharSet", FCharSet, std::string(),
                       [this](const std::string& V) { FCharSet = V; });
  Filer.EnumProperty(
      "ErrorProcessing", FErrorProcessing, epStop, {"epStop", "epContinue"},
      [this](int V) { FErrorProcessing = static_cast<TkxEncodeErrorProcessing>(V); });
  Filer.IdentProperty("OnProgress", FOnProgressName, [this, &Filer](const std::string& V) {
    FOnProgressName = V;
    if (!V.empty() && Filer.Root()) Filer.Root()->BindEvent(*this, "OnProgress", V);
  });
}

int64_t TkxEncoder::GetLineLength() const {
  const int64_t chars = FCharsPerLine;
  switch (FEncodeMethod) {
    case cmBase64: {
      if (chars < 64) return 64;
      // 4 x round(chars / 4 + 0.25), halves to even, in integers: (chars + 1) / 4.
      const int64_t whole = (chars + 1) / 4;
      const int64_t quarters = (chars + 1) % 4;
      const int64_t rounded =
          quarters == 3 || (quarters == 2 && whole % 2 != 0) ? whole + 1 : whole;
      return 4 * rounded;
    }
    case cmQuotedPrintable:
      return std::clamp<int64_t>(chars, 4, 132);
    case cmUUEncode:
      return std::clamp<int64_t>(chars, 3, 132);
    default:
      return chars >= 1 ? chars : kDefaultCharsPerLine;
  }
}

void TkxEncoder::DoProgress(int64_t ABytesProceed, int64_t ATotalBytes) {
  if (OnProgress) OnProgress(this, ABytesProceed, ATotalBytes);
}

void TkxEncoder::Encode(TStream& Source, TStream& Destination) {
  if (Source.Size() < 0) {
    // A pipe has no size to encode by: its bytes are taken whole first.
    TStringStream whole(ReadStreamToEnd(Source));
    Encode(whole, Destination);
    return;
  }
  const int64_t total = Source.Size() - Source.Position();
  if (total <= 0) return;
  switch (FEncodeMethod) {
    case cmQuotedPrintable:
      EncodeQuotedPrintable(Source, Destination, total);
      break;
    case cmBase64:
      EncodeBase64(Source, Destination, total);
      break;
    case cmUUEncode:
      EncodeUU(Source, Destination, total);
      break;
    case cmNone:
    case cm8Bit:
      Copy(Source, Destination, total);
      break;
    default:
      Raise(text_err::UnsupportedFormat);
  }
}

void TkxEncoder::Decode(TStream& Source, TStream& Destination) {
  if (Source.Size() < 0) {
    TStringStream whole(ReadStreamToEnd(Source));
    Decode(whole, Destination);
    return;
  }
  const int64_t total = Source.Size() - Source.Position();
  if (total <= 0) return;
  switch (FEncodeMethod) {
    case cmQuotedPrintable:
      DecodeQuotedPrintable(Source, Destination, total);
      break;
    case cmBase64:
      DecodeBase64(Source, Destination, total);
      break;
    case cmUUEncode:
      DecodeUU(Source, Destination, total);
      break;
    case cmNone:
    case cm8Bit:
      Copy(Source, Destination, total);
      break;
    default:
      Raise(text_err::UnsupportedFormat);
  }
}

void TkxEncoder::Copy(TStream& Source, TStream& Destination, int64_t Total) {
  DoProgress(0, Total);
  Destination.CopyFrom(Source, Total);
  DoProgress(Total, Total);
}

// ---- Base64

void TkxEncoder::EncodeBase64(TStream& Source, TStream& Destination, int64_t Total) {
  DoProgress(0, Total);
  const auto n = static_cast<size_t>(Total);
  const TSourceView view(Source, Destination, Total);
  const bool breakLines = !FSuppressCrlf;
  const size_t perLine = breakLines ? static_cast<size_t>(GetLineLength() / 4 * 3) : n;
  const size_t outLength = (n + 2) / 3 * 4 + (breakLines ? 2 * ((n - 1) / perLine) : 0);
  TByteSink sink(Destination, Source);
  char* const out = reinterpret_cast<char*>(sink.Reserve(outLength));

  // About a thousand progress reports spread over the characters produced, rising from half of
  // the input towards all of it.
  const size_t step = outLength >= 1000 ? outLength / 1000 : 0;
  const int64_t half = Total / 2;
  size_t nextReport = step;
  int64_t reports = 0;
  auto advance = [&](size_t produced) {
    while (step != 0 && nextReport <= produced) {
      ++reports;
      nextReport += step;
      const int64_t value = half + half * reports / 1000 + 1;
      if (value >= Total) break;
      DoProgress(value, Total);
    }
  };

  // Without line breaks the input is still taken in segments, so that progress keeps coming.
  constexpr size_t kSegment = 3 * 4096;
  const uint8_t* const begin = view.Data();
  const uint8_t* const end = begin + n;
  const uint8_t* p = begin;
  char* o = out;
  while (p < end) {
    if (breakLines && p != begin) {
      o[0] = '\r';
      o[1] = '\n';
      o += 2;
    }
    const uint8_t* const lineEnd = p + std::min(perLine, static_cast<size_t>(end - p));
    while (p < lineEnd) {
      const size_t segment = std::min(kSegment, static_cast<size_t>(lineEnd - p));
      o = EncodeGroups(p, segment / 3, o, end);
      p += segment / 3 * 3;
      if (segment % 3 != 0) {
        o = EncodeTail(p, segment % 3, o);
        p += segment % 3;
      }
      advance(static_cast<size_t>(o - out));
    }
  }
  sink.Commit(outLength);
  DoProgress(Total, Total);
}

void TkxEncoder::DecodeBase64(TStream& Source, TStream& Destination, int64_t Total) {
  DoProgress(0, Total);
  FStopped = false;
  const int64_t batch = FBatchSize > 0 ? FBatchSize : kDefaultBatchSize;
  const int64_t size = std::min(batch, Total);
  // Batches of a memory or string stream are decoded where they stand; other streams are read
  // one batch at a time into a buffer.
  const uint8_t* const direct = DirectMemory(Source, Destination);
  std::unique_ptr<uint8_t[]> buffer;
  if (!direct) buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
  TByteSink sink(Destination, Source);
  TBase64State state;
  int64_t consumed = 0;
  for (;;) {
    const uint8_t* in;
    int64_t got;
    if (direct) {
      got = std::min(size, Total - consumed);
      if (got <= 0) break;
      in = direct + consumed;
      Source.Seek(got, TSeekOrigin::soCurrent);
    } else {
      got = Source.Read(buffer.get(), size);
      if (got <= 0) break;
      in = buffer.get();
    }
    consumed += got;
    // Three bytes per four characters, plus the characters carried over from the last batch.
    uint8_t* const out = sink.Reserve(static_cast<size_t>(got) / 4 * 3 + 3);
    size_t bad = kNoError;
    const size_t produced = DecodeBase64Block(in, static_cast<size_t>(got), out, state, bad);
    if (bad != kNoError) {
      if (FErrorProcessing == epStop) {
        Raise(text_err::WrongSymbols);
      }
      FStopped = true;
    }
    sink.Commit(produced);
    DoProgress(consumed, Total);
    if (FStopped) break;
  }
}

// ---- Quoted-Printable

void TkxEncoder::EncodeQuotedPrintable(TStream& Source, TStream& Destination, int64_t Total) {
  DoProgress(0, Total);
  const auto n = static_cast<size_t>(Total);
  const TSourceView view(Source, Destination, Total);
  const uint8_t* const in = view.Data();
  const bool breakLines = !FSuppressCrlf;
  // A soft break comes once a line holds more than the line length less six characters, and
  // only after at least one character, so that every line consumes input.
  const int64_t breakAfter = GetLineLength() - 6;
  TChunkWriter w(Destination);
  int64_t column = 0;
  size_t i = 0;
  while (i < n) {
    w.Room();
    if (breakLines && column > 0 && column > breakAfter) {
      std::memcpy(w.P, "=\r\n", 3);
      w.P += 3;
      column = 0;
      DoProgress(static_cast<int64_t>(i), Total);
    }
    const uint8_t b = in[i++];
    switch (kQpClasses[b]) {
      case qpLiteral:
        *w.P++ = static_cast<char>(b);
        ++column;
        break;
      case qpEscape:
        w.P = PutEscape(w.P, b);
        column += 3;
        break;
      case qpBlank:
        // A blank at the end of an encoded line would be taken for padding that a transport
        // added, and decoders drop it: before a line break and at the end it is escaped. A soft
        // break always ends its line with "=", so only these two places need the escape.
        if (i == n || (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n')) {
          w.P = PutEscape(w.P, b);
          column += 3;
        } else {
          *w.P++ = static_cast<char>(b);
          ++column;
        }
        break;
      default:  // CR: a line break with a following LF, an escape otherwise
        if (i < n && in[i] == '\n') {
          ++i;
          w.P[0] = '\r';
          w.P[1] = '\n';
          w.P += 2;
          column = 0;
          DoProgress(static_cast<int64_t>(i), Total);
        } else {
          w.P = PutEscape(w.P, b);
          column += 3;
        }
        break;
    }
  }
  w.Flush();
  DoProgress(Total, Total);
}

void TkxEncoder::DecodeQuotedPrintable(TStream& Source, TStream& Destination, int64_t Total) {
  DoProgress(0, Total);
  const auto n = static_cast<size_t>(Total);
  const TSourceView view(Source, Destination, Total);
  const uint8_t* const in = view.Data();
  TChunkWriter w(Destination);
  bool pending = false;  // an '=' was read: an escape or a soft line break
  bool digit = false;    // the first digit of the escape was read
  unsigned value = 0;
  size_t i = 0;
  while (i < n) {
    // The line breaks before the line's content; CR LF counts once.
    int64_t breaks = 0;
    while (i < n && (in[i] == '\r' || in[i] == '\n')) {
      i += (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') ? 2 : 1;
      ++breaks;
    }
    if (pending) {
      // A soft break: the line ended in '='. An escape cut off by the break is abandoned whole,
      // so that no half-read digit leaks into the next escape.
      if (breaks > 0) --breaks;
      pending = false;
      digit = false;
      value = 0;
    }
    for (; breaks > 0; --breaks) {
      w.Room();
      w.P[0] = '\r';
      w.P[1] = '\n';
      w.P += 2;
    }
    while (i < n && in[i] != '\r' && in[i] != '\n') {
      w.Room();
      const uint8_t c = in[i++];
      if (pending) {
        const int h = kHexValues[c];
        if (h >= 0) {
          value += static_cast<unsigned>(h);
          if (!digit) {
            value <<= 4;
            digit = true;
          } else {
            *w.P++ = static_cast<char>(value);
            pending = false;
            digit = false;
            value = 0;
          }
        } else {
          w.P[0] = '=';
          w.P[1] = static_cast<char>(c);
          w.P += 2;
          pending = false;
          digit = false;
          value = 0;
        }
      } else if (c == '=') {
        pending = true;
      } else {
        *w.P++ = static_cast<char>(c);
      }
    }
    DoProgress(static_cast<int64_t>(i), Total);
  }
  w.Flush();
}

// ---- UUEncode

void TkxEncoder::EncodeUU(TStream& Source, TStream& Destination, int64_t Total) {
  DoProgress(0, Total);
  const auto n = static_cast<size_t>(Total);
  const TSourceView view(Source, Destination, Total);
  const uint8_t* const in = view.Data();
  const bool breakLines = !FSuppressCrlf;
  // A line carries its byte count in one character, so broken lines hold at most 63 bytes.
  const size_t perLine =
      breakLines ? std::min<size_t>(63, static_cast<size_t>(GetLineLength() * 3 / 4)) : n;
  // Broken output ends with a line that is not full (possibly empty); a single line is just the
  // length character and the data.
  const size_t lines = breakLines ? n / perLine + 1 : 1;
  TChunkWriter w(Destination);
  size_t i = 0;
  for (size_t line = 0; line < lines; ++line) {
    const size_t count = std::min(perLine, n - i);
    w.Room();
    *w.P++ = UUChar(count & 63);
    const uint8_t* p = in + i;
    const uint8_t* const lineEnd = p + count;
    for (; lineEnd - p >= 3; p += 3) {
      w.Room();
      w.P[0] = UUChar(p[0] >> 2);
      w.P[1] = UUChar(((p[0] & 3u) << 4) | (p[1] >> 4));
      w.P[2] = UUChar(((p[1] & 15u) << 2) | (p[2] >> 6));
      w.P[3] = UUChar(p[2] & 63u);
      w.P += 4;
    }
    w.Room();
    if (lineEnd - p == 1) {
      w.P[0] = UUChar(p[0] >> 2);
      w.P[1] = UUChar((p[0] & 3u) << 4);
      w.P += 2;
    } else if (lineEnd - p == 2) {
      w.P[0] = UUChar(p[0] >> 2);
      w.P[1] = UUChar(((p[0] & 3u) << 4) | (p[1] >> 4));
      w.P[2] = UUChar((p[1] & 15u) << 2);
      w.P += 3;
    }
    if (breakLines) {
      w.P[0] = '\r';
      w.P[1] = '\n';
      w.P += 2;
    }
    i += count;
    DoProgress(static_cast<int64_t>(i), Total);
  }
  if (breakLines) {
    std::memcpy(w.P, "`\r\n", 3);
    w.P += 3;
  }
  w.Flush();
}

void TkxEncoder::DecodeUU(TStream& Source, TStream& Destination, int64_t Total) {
  DoProgress(0, Total);
  const auto n = static_cast<size_t>(Total);
  const TSourceView view(Source, Destination, Total);
  const uint8_t* const in = view.Data();
  TChunkWriter w(Destination);
  size_t i = 0;
  bool firstLine = true;
  while (i < n) {
    const uint8_t lead = in[i];
    const bool first = firstLine;
    firstLine = false;
    if (lead == '\r' || lead == '\n') {  // a blank line, or the LF of a CR LF
      ++i;
      DoProgress(static_cast<int64_t>(i), Total);
      continue;
    }
    if (first && n - i >= 5 && std::memcmp(in + i, "begin", 5) == 0) {
      while (i < n && in[i] != '\r' && in[i] != '\n') ++i;
      continue;
    }
    ++i;
    const unsigned count = UUValue(lead);
    if (count == 0) break;  // the zero-length line ends the data
    // The data characters the count needs; characters beyond them are ignored, missing ones
    // count as zero (trailing blanks are often stripped in transit).
    const unsigned needed = (count * 4 + 2) / 3;
    unsigned values[88] = {};
    unsigned taken = 0;
    while (i < n && in[i] != '\r' && in[i] != '\n') {
      if (taken < needed) values[taken++] = UUValue(in[i]);
      ++i;
      DoProgress(static_cast<int64_t>(i), Total);
    }
    w.Room();
    unsigned produced = 0;
    for (unsigned g = 0; produced < count; g += 4) {
      const unsigned bytes[3] = {(values[g] << 2) | (values[g + 1] >> 4),
                                 ((values[g + 1] & 15u) << 4) | (values[g + 2] >> 2),
                                 ((values[g + 2] & 3u) << 6) | values[g + 3]};
      for (unsigned k = 0; k < 3 && produced < count; ++k, ++produced) {
        *w.P++ = static_cast<char>(bytes[k] & 0xFF);
      }
    }
    if (i < n) ++i;  // the CR or LF that ends the line
    DoProgress(static_cast<int64_t>(i), Total);
  }
  w.Flush();
}

// ---- text and byte forms

std::string TkxEncoder::EncodeString(const std::string& Text) {
  if (Text.empty()) return std::string();
  const TkxByteArray bytes = TkxTranslator::GetBytes(Text, FCharSet);
  TMemoryStream source;
  if (!bytes.empty()) source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  source.SetPosition(0);
  return EncodeStream(source);
}

std::string TkxEncoder::EncodeStream(TStream& Source) {
  TMemoryStream encoded;
  Encode(Source, encoded);
  if (encoded.Size() == 0) return std::string();
  return TkxTranslator::GetString(encoded.Memory(), encoded.Size(), FCharSet);
}

std::string TkxEncoder::EncodeBytes(const TkxByteArray& Bytes) {
  return EncodeBytes(Bytes, 0, static_cast<int64_t>(Bytes.size()));
}

std::string TkxEncoder::EncodeBytes(const TkxByteArray& Bytes, int64_t Index, int64_t Count) {
  const auto size = static_cast<int64_t>(Bytes.size());
  if (Index < 0 || Index >= size) return std::string();
  Count = std::min(Count, size - Index);
  if (Count <= 0) return std::string();
  TStringStream source(
      std::string(reinterpret_cast<const char*>(Bytes.data()) + Index, static_cast<size_t>(Count)));
  return EncodeStream(source);
}

void TkxEncoder::DecodeString(const std::string& Text, TStream& Destination) {
  const TkxByteArray bytes = TkxTranslator::GetBytes(Text, FCharSet);
  if (bytes.empty()) return;
  TStringStream source(std::string(bytes.begin(), bytes.end()));
  Decode(source, Destination);
}

TkxByteArray TkxEncoder::DecodeToBytes(const std::string& Text) {
  TMemoryStream decoded;
  DecodeString(Text, decoded);
  return TkxByteArray(decoded.Memory(), decoded.Memory() + decoded.Size());
}

// ---- class-level functions

std::string TkxEncoder::EncodeTextWithMethod(const std::string& Text, TkxEncodeMethod Method) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(Method);
  return encoder.EncodeString(Text);
}

std::string TkxEncoder::EncodeTextSingleLine(const std::string& Text, TkxEncodeMethod Method) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(Method);
  encoder.SetSuppressCrlf(true);
  return encoder.EncodeString(Text);
}

std::string TkxEncoder::EncodeStreamWithMethod(TStream& Source, TkxEncodeMethod Method) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(Method);
  return encoder.EncodeStream(Source);
}

std::string TkxEncoder::EncodeBytesWithMethod(const TkxByteArray& Bytes, TkxEncodeMethod Method) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(Method);
  return encoder.EncodeBytes(Bytes);
}

std::string TkxEncoder::EncodeBytesSingleLine(const TkxByteArray& Bytes, TkxEncodeMethod Method) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(Method);
  encoder.SetSuppressCrlf(true);
  return encoder.EncodeBytes(Bytes);
}

void TkxEncoder::DecodeTextToStream(const std::string& Text, TStream& Destination,
                                    TkxEncodeMethod Method) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(Method);
  encoder.DecodeString(Text, Destination);
}

TkxByteArray TkxEncoder::DecodeTextToBytes(const std::string& Text, TkxEncodeMethod Method) {
  TkxEncoder encoder;
  encoder.SetEncodeMethod(Method);
  return encoder.DecodeToBytes(Text);
}

}  // namespace kx
