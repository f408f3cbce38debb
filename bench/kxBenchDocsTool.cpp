// kx_bench_docs DIR [MB...]: writes the benchmark documents (envelope-1k.xml, envelope-100k.xml,
// envelope-10m.xml) into DIR, byte for byte what the benchmarks measure on; with MB values, the
// envelopes of those sizes instead (envelope-<MB>m.xml, the same generator).
#include "kxBenchDocs.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Usage: kx_bench_docs DIR [MB...]\n";
    return 2;
  }
  std::vector<std::pair<std::string, std::size_t>> documents;
  for (int i = 2; i < argc; ++i) {
    const unsigned long mb = std::strtoul(argv[i], nullptr, 10);
    if (mb == 0) {
      std::cerr << "kx_bench_docs: not a size in MB: " << argv[i] << "\n";
      return 2;
    }
    documents.emplace_back("envelope-" + std::to_string(mb) + "m.xml", mb * 1024 * 1024);
  }
  if (documents.empty())
    for (const kx::bench::TBenchDocument& doc : kx::bench::kBenchDocuments)
      documents.emplace_back(doc.FileName, doc.TargetBytes);
  for (const auto& [name, size] : documents) {
    const std::string path = std::string(argv[1]) + "/" + name;
    const std::string text = kx::bench::SoapEnvelope(size);
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
      std::cerr << "kx_bench_docs: cannot write " << path << "\n";
      return 1;
    }
    std::cout << path << " " << text.size() << " bytes\n";
  }
  return 0;
}
