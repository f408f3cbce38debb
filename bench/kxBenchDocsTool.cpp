// kx_bench_docs DIR: writes the benchmark documents (envelope-1k.xml, envelope-100k.xml,
// envelope-10m.xml) into DIR, byte for byte what the benchmarks measure on.
// kx_bench_docs DIR MB NAME: writes one envelope of MB mebibytes, made the same way, as DIR/NAME.
#include "kxBenchDocs.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::cerr << "Usage: kx_bench_docs DIR [MB NAME]\n";
    return 2;
  }
  std::vector<kx::bench::TBenchDocument> docs(std::begin(kx::bench::kBenchDocuments),
                                              std::end(kx::bench::kBenchDocuments));
  if (argc == 4) docs = {{argv[3], std::stoul(argv[2]) * 1024 * 1024}};
  for (const kx::bench::TBenchDocument& doc : docs) {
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
