// Loading a message into the DOM as the SOAP message does it (carriage-return references hidden
// behind markers, then loadXML) against a bare xmlReadMemory of the same text (target: at most
// 1.15x its time), with the marker pass on its own; the store path (serialization and markers
// shown again) against xmlNodeDump; and the Id lookup over the whole document. The documents
// are those of kxBenchDocs; the argument is the document's target size in bytes.
#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>
#include "kxBenchDocs.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

const std::string& Document(int64_t Size) {
  static std::map<int64_t, std::string> cache;
  std::string& text = cache[Size];
  if (text.empty()) text = kx::bench::SoapEnvelope(static_cast<std::size_t>(Size));
  return text;
}

kx::IXMLDOMDocument LoadMessage(const std::string& Text) {
  kx::IXMLDOMDocument doc = kx::IXMLDOMDocument::Create();
  doc.validateOnParse(false);
  doc.preserveWhiteSpace(true);
  if (!doc.loadXML(kx::HideCrReferences(Text))) std::abort();
  return doc;
}

void SetBytes(benchmark::State& State, const std::string& Text) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                          static_cast<int64_t>(Text.size()));
}

void BM_KxLoadMessage(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  for (auto _ : State) {
    kx::IXMLDOMDocument doc = LoadMessage(text);
    benchmark::DoNotOptimize(doc);
  }
  SetBytes(State, text);
}

void BM_LibxmlReadMemory(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  for (auto _ : State) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    if (!doc) std::abort();
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  SetBytes(State, text);
}

void BM_KxHideCrReferences(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  for (auto _ : State) benchmark::DoNotOptimize(kx::HideCrReferences(text));
  SetBytes(State, text);
}

// The store path: the document serialized, then the markers written back as references.
void BM_KxStoreMessage(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  kx::IXMLDOMDocument doc = LoadMessage(text);
  for (auto _ : State) benchmark::DoNotOptimize(kx::ShowCrReferences(doc.xml()));
  SetBytes(State, text);
}

void BM_LibxmlNodeDump(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  kx::IXMLDOMDocument doc = LoadMessage(text);
  xmlNodePtr root = kx::LibxmlNode(doc.documentElement());
  for (auto _ : State) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, root->doc, root, 0, 0);
    benchmark::DoNotOptimize(xmlBufferContent(buf));
    xmlBufferFree(buf);
  }
  SetBytes(State, text);
}

void BM_KxShowCrReferences(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  const std::string stored = LoadMessage(text).xml();
  for (auto _ : State) benchmark::DoNotOptimize(kx::ShowCrReferences(stored));
  SetBytes(State, text);
}

// An Id that no element carries: the lookup walks the whole document before it fails.
void BM_KxFindElementByIdMissing(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  kx::IXMLDOMDocument doc = LoadMessage(text);
  kx::TkxXmlSecurityConfig config;
  for (auto _ : State) {
    try {
      benchmark::DoNotOptimize(kx::FindElementById(doc, "#no-such-id", config));
    } catch (const kx::EkxSoapMessageError&) {
    }
  }
  SetBytes(State, text);
}

void Sizes(benchmark::internal::Benchmark* B) {
  for (const kx::bench::TBenchDocument& doc : kx::bench::kBenchDocuments)
    B->Arg(static_cast<int64_t>(doc.TargetBytes));
  B->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_KxLoadMessage)->Apply(Sizes);
BENCHMARK(BM_LibxmlReadMemory)->Apply(Sizes);
BENCHMARK(BM_KxHideCrReferences)->Apply(Sizes);
BENCHMARK(BM_KxStoreMessage)->Apply(Sizes);
BENCHMARK(BM_LibxmlNodeDump)->Apply(Sizes);
BENCHMARK(BM_KxShowCrReferences)->Apply(Sizes);
BENCHMARK(BM_KxFindElementByIdMissing)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
