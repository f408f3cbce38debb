# The peers: xmlsec (libxmlsec1-dev, OpenSSL back end) over libxml2, and OpenSSL's EVP ciphers.
# The signer's key and certificate come from the XML security tests' fixture script; the
# envelopes are the shared benchmark documents.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XMLSEC1 REQUIRED IMPORTED_TARGET xmlsec1-openssl)
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(bench_kxSoapSecurity PRIVATE kx_bench_docs_lib PkgConfig::XMLSEC1 OpenSSL::Crypto LibXml2::LibXml2)
target_compile_definitions(bench_kxSoapSecurity PRIVATE
  KX_BENCH_FIXTURE_SCRIPT="${CMAKE_SOURCE_DIR}/tests/support/make_fixtures.sh"
  KX_BENCH_FIXTURE_DIR="${CMAKE_BINARY_DIR}/test-fixtures/xmlsec")
foreach(runtime kxcapi kxcryptext)
  if(TARGET ${runtime})
    add_dependencies(bench_kxSoapSecurity ${runtime})
  endif()
endforeach()
