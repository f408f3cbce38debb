// Exclusive canonicalization of the Body subtree against libxml2's xmlC14NExecute of the same
// subtree (target: at least 2.0x its throughput at 100 KB and 10 MB), and loading a message as
// a signature load does it (carriage-return markers included) against a bare xmlReadMemory
// (target: at most 1.15x its time), with the load's two parts measured on their own. The
// documents are those of kxBenchDocs; the argument is the document's target size in bytes.
// Throughput is counted in bytes of the whole document.
#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>
#include "kxBenchDocs.h"

#include <benchmark/benchmark.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

const std::string& Document(int64_t Size) {
  static std::map<int64_t, std::string> cache;
  std::string& text = cache[Size];
  if (text.empty()) text = kx::bench::SoapEnvelope(static_cast<std::size_t>(Size));
  return text;
}

kx::IXMLDOMDocument LoadForSignature(const std::string& Text) {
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

void BM_KxC14nBody(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  kx::IXMLDOMDocument doc = LoadForSignature(text);
  kx::TkxXmlSecurityConfig config;
  kx::IXMLDOMElement body = kx::FindElementById(doc, kx::bench::kBodyId, config);
  for (auto _ : State) {
    kx::TkxCanonicalizer20010315ExclOmitComments c14n;
    kx::TkxByteArray octets = c14n.Canonicalize(body);
    benchmark::DoNotOptimize(octets.data());
  }
  SetBytes(State, text);
}

// The Body subtree as libxml2's visibility callback: a node is visible when it or its element
// lies under the Body element.
struct Subtree {
  xmlNodePtr Root;
  static int Visible(void* Data, xmlNodePtr Node, xmlNodePtr Parent) {
    const xmlNodePtr root = static_cast<Subtree*>(Data)->Root;
    for (xmlNodePtr p = Node->type == XML_NAMESPACE_DECL ? Parent : Node; p; p = p->parent)
      if (p == root) return 1;
    return 0;
  }
};

void BM_LibxmlC14nBody(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  kx::IXMLDOMDocument doc = LoadForSignature(text);
  kx::TkxXmlSecurityConfig config;
  Subtree subtree{kx::LibxmlNode(kx::FindElementById(doc, kx::bench::kBodyId, config))};
  for (auto _ : State) {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (xmlC14NExecute(kx::LibxmlDoc(doc), Subtree::Visible, &subtree, XML_C14N_EXCLUSIVE_1_0,
                       nullptr, 0, out) < 0)
      std::abort();
    benchmark::DoNotOptimize(xmlOutputBufferGetContent(out));
    xmlOutputBufferClose(out);
  }
  SetBytes(State, text);
}

void BM_KxLoadForSignature(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  for (auto _ : State) {
    kx::IXMLDOMDocument doc = LoadForSignature(text);
    benchmark::DoNotOptimize(doc);
  }
  SetBytes(State, text);
}

// The two parts of the load above, to tell where its time goes: the marker pass over the text
// and the DOM's own parse.
void BM_KxHideCrReferences(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  for (auto _ : State) benchmark::DoNotOptimize(kx::HideCrReferences(text));
  SetBytes(State, text);
}

void BM_DomLoadXML(benchmark::State& State) {
  const std::string& text = Document(State.range(0));
  for (auto _ : State) {
    kx::IXMLDOMDocument doc = kx::IXMLDOMDocument::Create();
    doc.validateOnParse(false);
    doc.preserveWhiteSpace(true);
    if (!doc.loadXML(text)) std::abort();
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

void Sizes(benchmark::internal::Benchmark* B) {
  for (const kx::bench::TBenchDocument& doc : kx::bench::kBenchDocuments)
    B->Arg(static_cast<int64_t>(doc.TargetBytes));
  B->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_KxC14nBody)->Apply(Sizes);
BENCHMARK(BM_LibxmlC14nBody)->Apply(Sizes);
BENCHMARK(BM_KxLoadForSignature)->Apply(Sizes);
BENCHMARK(BM_KxHideCrReferences)->Apply(Sizes);
BENCHMARK(BM_DomLoadXML)->Apply(Sizes);
BENCHMARK(BM_LibxmlReadMemory)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
