# The provider library is measured directly, beside OpenSSL's EVP calls.
find_package(OpenSSL 3.0 REQUIRED)
target_link_libraries(bench_capi PRIVATE kxcapi OpenSSL::Crypto)
