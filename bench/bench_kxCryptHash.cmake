# The OpenSSL peer, and the provider library TkxSha1 loads at run time.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(bench_kxCryptHash PRIVATE OpenSSL::Crypto)
if(TARGET kxcapi)
  add_dependencies(bench_kxCryptHash kxcapi)
endif()
