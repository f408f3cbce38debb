/*
 * kxCapiKeyAccess.h: the private key of a certificate context, for the key-exchange library.
 *
 * libkxcryptext.so links libkxcapi.so and works with the RSA keys that PKCS #12 import put in
 * the in-memory key containers. The key is handed over as an OpenSSL key object, never as bytes.
 */
#ifndef KX_CAPI_KEY_ACCESS_H
#define KX_CAPI_KEY_ACCESS_H

#include <kxsoap/platform/capi/kxCapiApi.h>

struct evp_pkey_st;

namespace kx::capi {
extern "C" {

/* A new reference to the private key linked to the context (release it with EVP_PKEY_free), or
   null with CRYPT_E_NO_KEY_PROPERTY when the context has none. */
KXCAPI_API struct evp_pkey_st* KxCapiGetPrivateKey(PCCERT_CONTEXT pCertContext);

}  // extern "C"
}  // namespace kx::capi

#endif /* KX_CAPI_KEY_ACCESS_H */
