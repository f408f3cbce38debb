# The end-to-end message benchmark and the peak-memory tool share the two signing sides
# (kxsoap's message component, and xmlsec with its OpenSSL back end over libxml2) and the shared
# benchmark documents. The signer's key and certificate come from the XML security tests'
# fixture script.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XMLSEC1 REQUIRED IMPORTED_TARGET xmlsec1-openssl)
find_package(OpenSSL 3 REQUIRED)

add_library(kx_bench_soap_peers STATIC ${CMAKE_CURRENT_SOURCE_DIR}/kxBenchSoapPeers.cpp)
target_include_directories(kx_bench_soap_peers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kx_bench_soap_peers PUBLIC kxsoap kx_all_headers PkgConfig::XMLSEC1 OpenSSL::Crypto LibXml2::LibXml2)
target_compile_definitions(kx_bench_soap_peers PRIVATE
  KX_BENCH_FIXTURE_SCRIPT="${CMAKE_SOURCE_DIR}/tests/support/make_fixtures.sh"
  KX_BENCH_FIXTURE_DIR="${CMAKE_BINARY_DIR}/test-fixtures/xmlsec")
foreach(runtime kxcapi kxcryptext)
  if(TARGET ${runtime})
    add_dependencies(kx_bench_soap_peers ${runtime})
  endif()
endforeach()

target_link_libraries(${name} PRIVATE kx_bench_soap_peers kx_bench_docs_lib)

add_executable(kx_bench_peak_memory ${CMAKE_CURRENT_SOURCE_DIR}/kxBenchPeakMemory.cpp)
target_link_libraries(kx_bench_peak_memory PRIVATE kx_bench_soap_peers kx_bench_docs_lib)
