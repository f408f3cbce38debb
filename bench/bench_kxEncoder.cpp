// Throughput of the content encoder: Base64 encode and decode against OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock, memcpy as the limit line, and Quoted-Printable and
// UUEncode figures. Each case reports bytes per second of the unencoded data.
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/text/kxEncoder.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSizes[] = {1 << 20, 64 << 20};

const std::string& Data(int64_t Size) {
  static std::string small, large;
  std::string& s = Size == kSizes[0] ? small : large;
  if (s.empty()) {
    std::mt19937_64 rng(42);
    s.resize(static_cast<size_t>(Size));
    for (size_t i = 0; i + 8 <= s.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(&s[i], &v, 8);
    }
  }
  return s;
}

std::string Encoded(int64_t Size, bool SingleLine) {
  kx::TkxEncoder e;
  e.SetSuppressCrlf(SingleLine);
  kx::TStringStream source(Data(Size));
  kx::TMemoryStream dest;
  e.Encode(source, dest);
  return dest.ToString();
}

void SetBytes(benchmark::State& State, int64_t Size) {
  State.SetBytesProcessed(State.iterations() * Size);
}

// Our encoder: memory stream in, memory stream out. The destination is emptied before each run
// (its block stays allocated, as a reused buffer would).
void EncodeOurs(benchmark::State& State, kx::TkxEncodeMethod Method, bool SingleLine) {
  const int64_t size = State.range(0);
  kx::TkxEncoder e;
  e.SetEncodeMethod(Method);
  e.SetSuppressCrlf(SingleLine);
  kx::TMemoryStream source;
  source.WriteString(Data(size));
  kx::TMemoryStream dest;
  e.Encode(source, dest);  // the destination's memory is in place before timing starts
  for (auto _ : State) {
    source.SetPosition(0);
    dest.Clear();
    e.Encode(source, dest);
    benchmark::DoNotOptimize(dest.Memory());
  }
  SetBytes(State, size);
}

void DecodeOurs(benchmark::State& State, kx::TkxEncodeMethod Method, bool SingleLine) {
  const int64_t size = State.range(0);
  kx::TkxEncoder e;
  e.SetEncodeMethod(Method);
  e.SetSuppressCrlf(SingleLine);
  e.SetBatchSize(1 << 20);
  kx::TMemoryStream source;
  {
    kx::TStringStream plain(Data(size));
    e.Encode(plain, source);
  }
  kx::TMemoryStream dest;
  source.SetPosition(0);
  e.Decode(source, dest);  // the destination's memory is in place before timing starts
  for (auto _ : State) {
    source.SetPosition(0);
    dest.Clear();
    e.Decode(source, dest);
    benchmark::DoNotOptimize(dest.Memory());
  }
  SetBytes(State, size);
}

void BM_Base64Encode_Ours_SingleLine(benchmark::State& S) { EncodeOurs(S, kx::cmBase64, true); }
void BM_Base64Encode_Ours_MultiLine(benchmark::State& S) { EncodeOurs(S, kx::cmBase64, false); }
void BM_Base64Decode_Ours_SingleLine(benchmark::State& S) { DecodeOurs(S, kx::cmBase64, true); }
void BM_Base64Decode_Ours_MultiLine(benchmark::State& S) { DecodeOurs(S, kx::cmBase64, false); }
void BM_QuotedPrintableEncode(benchmark::State& S) { EncodeOurs(S, kx::cmQuotedPrintable, false); }
void BM_QuotedPrintableDecode(benchmark::State& S) { DecodeOurs(S, kx::cmQuotedPrintable, false); }
void BM_UUEncode(benchmark::State& S) { EncodeOurs(S, kx::cmUUEncode, false); }
void BM_UUDecode(benchmark::State& S) { DecodeOurs(S, kx::cmUUEncode, false); }

void BM_Base64Encode_OpenSSL(benchmark::State& State) {
  const int64_t size = State.range(0);
  const std::string& data = Data(size);
  std::vector<unsigned char> out(static_cast<size_t>((size + 2) / 3 * 4 + 1));
  for (auto _ : State) {
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(size));
    benchmark::DoNotOptimize(n);
  }
  SetBytes(State, size);
}

void BM_Base64Decode_OpenSSL(benchmark::State& State) {
  const int64_t size = State.range(0);
  const std::string text = Encoded(size, true);
  std::vector<unsigned char> out(text.size());
  for (auto _ : State) {
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) State.SkipWithError("EVP_DecodeBlock failed");
    benchmark::DoNotOptimize(n);
  }
  SetBytes(State, size);
}

void BM_Memcpy(benchmark::State& State) {
  const int64_t size = State.range(0);
  const std::string& data = Data(size);
  std::vector<char> out(static_cast<size_t>(size));
  for (auto _ : State) {
    std::memcpy(out.data(), data.data(), static_cast<size_t>(size));
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(State, size);
}

#define KX_SIZES ->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond)

BENCHMARK(BM_Memcpy) KX_SIZES;
BENCHMARK(BM_Base64Encode_OpenSSL) KX_SIZES;
BENCHMARK(BM_Base64Encode_Ours_SingleLine) KX_SIZES;
BENCHMARK(BM_Base64Encode_Ours_MultiLine) KX_SIZES;
BENCHMARK(BM_Base64Decode_OpenSSL) KX_SIZES;
BENCHMARK(BM_Base64Decode_Ours_SingleLine) KX_SIZES;
BENCHMARK(BM_Base64Decode_Ours_MultiLine) KX_SIZES;
BENCHMARK(BM_QuotedPrintableEncode) KX_SIZES;
BENCHMARK(BM_QuotedPrintableDecode) KX_SIZES;
BENCHMARK(BM_UUEncode) KX_SIZES;
BENCHMARK(BM_UUDecode) KX_SIZES;

}  // namespace

BENCHMARK_MAIN();
