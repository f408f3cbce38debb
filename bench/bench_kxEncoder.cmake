# The Base64 benchmark measures against OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_kxEncoder PRIVATE OpenSSL::Crypto)
