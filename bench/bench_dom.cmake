# The DOM benchmark measures against libxml2's own parser and serializer, on the shared
# benchmark documents (the library that builds them is made once, by whichever benchmark needs
# it first).
if(NOT TARGET kx_bench_docs_lib)
  add_library(kx_bench_docs_lib STATIC ${CMAKE_CURRENT_SOURCE_DIR}/kxBenchDocs.cpp)
  target_include_directories(kx_bench_docs_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(kx_bench_docs ${CMAKE_CURRENT_SOURCE_DIR}/kxBenchDocsTool.cpp)
  target_link_libraries(kx_bench_docs PRIVATE kx_bench_docs_lib)
endif()
target_link_libraries(${name} PRIVATE kx_bench_docs_lib LibXml2::LibXml2)
