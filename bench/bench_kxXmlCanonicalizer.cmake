# The canonicalizer benchmark measures against libxml2's own canonicalization and parser, on the
# shared benchmark documents; kx_bench_docs writes those documents to files.
if(NOT TARGET kx_bench_docs_lib)
  add_library(kx_bench_docs_lib STATIC ${CMAKE_CURRENT_SOURCE_DIR}/kxBenchDocs.cpp)
  target_include_directories(kx_bench_docs_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(kx_bench_docs ${CMAKE_CURRENT_SOURCE_DIR}/kxBenchDocsTool.cpp)
  target_link_libraries(kx_bench_docs PRIVATE kx_bench_docs_lib)
endif()
target_link_libraries(${name} PRIVATE kx_bench_docs_lib LibXml2::LibXml2)
