# The canonicalizer benchmark measures against libxml2's own canonicalization and parser, on the
# shared benchmark documents; kx_bench_docs writes those documents to files.
target_link_libraries(${name} PRIVATE kx_bench_docs_lib LibXml2::LibXml2)
