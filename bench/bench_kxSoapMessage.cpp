// End-to-end SOAP message throughput on the shared benchmark envelopes (1 KB, 100 KB, 10 MB):
// signing from envelope text to the composed body (LoadEnvelopeText, SignMessage, the body stream
// read to its end) against xmlsec (parse, template, xmlSecDSigCtxSign, xmlDocDumpMemory), and
// verification of the same signed text (LoadEnvelopeText and VerifyMessage against parse and
// xmlSecDSigCtxVerify). After the runs the kxsoap/xmlsec time ratio of each pair is printed.
//
// Before a size is measured, each side verifies what the other signed, so both do the same
// real work on the same input.
#include "kxBenchDocs.h"
#include "kxBenchSoapPeers.h"

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kx::bench;

TKxMessagePeer& Kx() {
  static TKxMessagePeer peer;
  return peer;
}

TXmlsecPeer& Xmlsec() {
  static TXmlsecPeer peer;
  return peer;
}

// The envelope of one size, the text kxsoap signed (which both sides verify), and the outcome
// of the cross-check.
struct TPrepared {
  std::string Envelope;
  std::string Signed;
  std::string Error;  // empty when the cross-check passed
};

std::string Describe(const std::exception& Error) {
  if (const auto* e = dynamic_cast<const kx::Exception*>(&Error)) return e->Message();
  return Error.what();
}

const TPrepared& Prepared(size_t Size) {
  static std::map<size_t, TPrepared> cache;
  auto [it, added] = cache.try_emplace(Size);
  TPrepared& p = it->second;
  if (!added) return p;
  try {
    p.Envelope = SoapEnvelope(Size);
    p.Signed = Kx().Sign(p.Envelope);
    Xmlsec().Verify(p.Signed);
    Kx().Verify(p.Signed);
    Kx().Verify(Xmlsec().Sign(p.Envelope));
  } catch (const std::exception& e) {
    p.Error = "cross-check failed: " + Describe(e);
  }
  return p;
}

template <class TOperation>
void Run(benchmark::State& State, const std::string& Input, TOperation Operation) {
  try {
    for (auto _ : State) Operation(Input);
  } catch (const std::exception& e) {
    State.SkipWithError(Describe(e).c_str());
    return;
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Input.size()));
}

// Sets the error of a size whose cross-check failed; true when the size can be measured.
bool Ready(benchmark::State& State, const TPrepared& P) {
  if (P.Error.empty()) return true;
  State.SkipWithError(P.Error.c_str());
  return false;
}

void BM_SignMessage_kxsoap(benchmark::State& State) {
  const TPrepared& p = Prepared(static_cast<size_t>(State.range(0)));
  if (Ready(State, p))
    Run(State, p.Envelope,
        [](const std::string& Text) { benchmark::DoNotOptimize(Kx().Sign(Text)); });
}

void BM_SignMessage_xmlsec(benchmark::State& State) {
  const TPrepared& p = Prepared(static_cast<size_t>(State.range(0)));
  if (Ready(State, p))
    Run(State, p.Envelope,
        [](const std::string& Text) { benchmark::DoNotOptimize(Xmlsec().Sign(Text)); });
}

void BM_VerifyMessage_kxsoap(benchmark::State& State) {
  const TPrepared& p = Prepared(static_cast<size_t>(State.range(0)));
  if (Ready(State, p)) Run(State, p.Signed, [](const std::string& Text) { Kx().Verify(Text); });
}

void BM_VerifyMessage_xmlsec(benchmark::State& State) {
  const TPrepared& p = Prepared(static_cast<size_t>(State.range(0)));
  if (Ready(State, p)) Run(State, p.Signed, [](const std::string& Text) { Xmlsec().Verify(Text); });
}

void Sizes(benchmark::internal::Benchmark* B) {
  for (const TBenchDocument& doc : kBenchDocuments) B->Arg(static_cast<int64_t>(doc.TargetBytes));
  B->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SignMessage_kxsoap)->Apply(Sizes);
BENCHMARK(BM_SignMessage_xmlsec)->Apply(Sizes);
BENCHMARK(BM_VerifyMessage_kxsoap)->Apply(Sizes);
BENCHMARK(BM_VerifyMessage_xmlsec)->Apply(Sizes);

// The console report, followed by the ratio of each kxsoap run to its xmlsec twin (the twin's
// name has "xmlsec" in place of "kxsoap"); with repetitions the medians are compared.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit TRatioReporter(OutputOptions Options) : ConsoleReporter(Options) {}

  void ReportRuns(const std::vector<Run>& Reports) override {
    ConsoleReporter::ReportRuns(Reports);
    for (const Run& run : Reports) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (FRank.emplace(name, std::make_pair(run.family_index, run.per_family_instance_index))
              .second)
        FOrder.push_back(name);
      if (run.run_type == Run::RT_Iteration) {
        FTimes[name].push_back(run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        FMedians[name] = run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    // Random interleaving runs the instances in any order; the table follows the registration.
    std::sort(FOrder.begin(), FOrder.end(),
              [&](const std::string& A, const std::string& B) { return FRank[A] < FRank[B]; });
    bool header = false;
    for (const std::string& name : FOrder) {
      const size_t at = name.find("_kxsoap");
      if (at == std::string::npos) continue;
      const std::string twin = name.substr(0, at) + "_xmlsec" + name.substr(at + 7);
      if (!FTimes.count(twin) && !FMedians.count(twin)) continue;
      if (!header)
        out << Line("\n%-36s %12s %12s %8s\n", "kxsoap / xmlsec (real time)", "kxsoap", "xmlsec",
                    "ratio");
      header = true;
      const double ours = Time(name);
      const double theirs = Time(twin);
      out << Line("%-36s %12.4g %12.4g %7.2fx\n", name.c_str(), ours, theirs, ours / theirs);
    }
    out.flush();
  }

 private:
  template <class... TArgs>
  static std::string Line(const char* Format, TArgs... Args) {
    char line[256];
    std::snprintf(line, sizeof line, Format, Args...);
    return line;
  }

  double Time(const std::string& Name) {
    if (auto found = FMedians.find(Name); found != FMedians.end()) return found->second;
    std::vector<double> times = FTimes[Name];
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  std::vector<std::string> FOrder;  // the runs' names, in registration order at the end
  std::map<std::string, std::pair<int64_t, int64_t>> FRank;  // family and instance index
  std::map<std::string, std::vector<double>> FTimes;
  std::map<std::string, double> FMedians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                  : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
