// SHA-1 through TkxSha1 (the crypto provider, bound at run time) against OpenSSL EVP directly,
// over 1 MB and 64 MB buffers in the same run. Target: TkxSha1 at 0.95x of EVP's throughput or
// better.
#include <kxsoap/crypto/kxCryptHash.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> Buffer(size_t Size) {
  std::vector<uint8_t> data(Size);
  for (size_t i = 0; i < Size; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

void BM_TkxSha1(benchmark::State& State) {
  const std::vector<uint8_t> data = Buffer(static_cast<size_t>(State.range(0)));
  kx::TkxSha1 sha1;
  sha1.Init();
  for (auto _ : State) {
    sha1.Update(data);
    benchmark::DoNotOptimize(sha1.Done());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}

void BM_EvpSha1(benchmark::State& State) {
  const std::vector<uint8_t> data = Buffer(static_cast<size_t>(State.range(0)));
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : State) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}

BENCHMARK(BM_TkxSha1)->Arg(1 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvpSha1)->Arg(1 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TkxSha1)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpSha1)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
