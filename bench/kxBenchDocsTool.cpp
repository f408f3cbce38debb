// kx_bench_docs DIR: writes the benchmark documents (envelope-1k.xml, envelope-100k.xml,
// envelope-10m.xml) into DIR, byte for byte what the benchmarks measure on.
#include "kxBenchDocs.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: kx_bench_docs DIR\n";
    return 2;
  }
  for (const kx::bench::TBenchDocument& doc : kx::bench::kBenchDocuments) {
    const std::string path = std::string(argv[1]) + "/" + doc.FileName;
    const std::string text = kx::bench::SoapEnvelope(doc.TargetBytes);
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
