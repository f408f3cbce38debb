// Benchmark documents: deterministic SOAP 1.1 envelopes with a WS-Security header and a
// namespaced order body, so that every benchmark measures on the same inputs. The tool
// kx_bench_docs writes them to files (envelope-1k.xml, envelope-100k.xml, envelope-10m.xml).
#pragma once

#include <cstddef>
#include <string>

namespace kx::bench {

// A named benchmark document and its target size in bytes.
struct TBenchDocument {
  const char* FileName;
  std::size_t TargetBytes;
};

inline constexpr TBenchDocument kBenchDocuments[] = {
    {"envelope-1k.xml", 1024},
    {"envelope-100k.xml", 100 * 1024},
    {"envelope-10m.xml", 10 * 1024 * 1024},
};

// The Id of the envelope's Body (wsu:Id) and of its timestamp.
inline constexpr const char* kBodyId = "Body-1";
inline constexpr const char* kTimestampId = "TS-1";

// A SOAP 1.1 envelope of at least TargetBytes bytes (exceeding it by less than one order, about 1
// KB): a header with wsse:Security (a binary security token from 8 KB on, a timestamp) and
// WS-Addressing elements, and a Body holding orders in three namespaces (prefixed, default and
// undeclared default), attributes in several namespaces, escaped and non-ASCII text and
// carriage-return character references. The same size always gives the same text.
std::string SoapEnvelope(std::size_t TargetBytes);

}  // namespace kx::bench
