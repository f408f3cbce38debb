# The big-integer fuzz target compares with OpenSSL's.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
