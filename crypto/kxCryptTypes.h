// The crypto provider's handle and structure types as the library's headers pass them on:
// aliases and forward declarations only, so that a header naming a certificate context or a key
// handle does not bring in the provider's declarations (kxCryptAPI.h has them in full).
#pragma once

#include <cstdint>

namespace kx {

using DWORD = uint32_t;
using ALG_ID = uint32_t;
// Provider contexts, keys and hashes are pointer-sized numbers; stores are pointers.
using HCRYPTPROV = uintptr_t;
using HCRYPTKEY = uintptr_t;
using HCRYPTHASH = uintptr_t;
using HCERTSTORE = void*;

struct CERT_CONTEXT;
using PCCERT_CONTEXT = const CERT_CONTEXT*;
struct CRYPTOAPI_BLOB;
using CERT_NAME_BLOB = CRYPTOAPI_BLOB;

}  // namespace kx
