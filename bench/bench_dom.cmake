# The DOM benchmark measures against libxml2's own parser and serializer, on the shared
# benchmark documents.
target_link_libraries(${name} PRIVATE kx_bench_docs_lib LibXml2::LibXml2)
