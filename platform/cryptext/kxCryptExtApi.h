/*
 * kxCryptExtApi.h: declarations of the RSA key-exchange library libkxcryptext.so.
 *
 * Two functions transport a session key with the RSA key of a certificate of this process,
 * found by its SHA-1 thumbprint: RSA-OAEP as XML Encryption's
 * "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p" defines it (SHA-1, MGF1 with SHA-1, no
 * parameters) or RSA PKCS #1 v1.5. Their ...Ex forms (this library's extension) take the OAEP
 * digest, the MGF1 digest and the label. Ciphertexts are most significant byte first, as an XML
 * Encryption CipherValue holds them. Loaded at run time and bound by name. The functions are
 * declared in kx::cryptext with C linkage (their symbols keep these names), apart from the
 * binding unit's wrappers of the same names in kx; the function-pointer types are in kx.
 */
#ifndef KX_CRYPTEXT_API_H
#define KX_CRYPTEXT_API_H

#include <kxsoap/platform/capi/kxCapiApi.h>

#if defined(KXCRYPTEXT_BUILDING)
#define KXCRYPTEXT_API __attribute__((visibility("default")))
#else
#define KXCRYPTEXT_API
#endif

namespace kx::cryptext {
extern "C" {

/*
 * Arguments: the certificate's thumbprint (40 hex digits, either case), the system store name
 * and location (CERT_SYSTEM_STORE_CURRENT_USER or CERT_SYSTEM_STORE_LOCAL_MACHINE; the
 * certificate is looked up among the process's certificate contexts whatever the store), the
 * input bytes, the output buffer and its size, and whether OAEP is used.
 * Result: the number of output bytes, 0 on failure. A result other than cbOutput is the exact
 * size needed: nothing was written when cbOutput was smaller; call again with that size.
 *
 * RsaEncryptKeyExchange encrypts with the certificate's public key; the output is as long as
 * the modulus.
 *
 * RsaDecryptKeyExchange decrypts with the private key linked to the certificate. With PKCS #1
 * v1.5 it never tells whether the padding was valid: the session key expected is cbOutput bytes
 * long, and a ciphertext that does not decrypt to a validly padded message of that length gives
 * cbOutput pseudo-random bytes, the same for the same ciphertext and key (implicit rejection).
 */
KXCRYPTEXT_API DWORD RsaEncryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName,
                                           DWORD dwStoreLocation, const BYTE* pbInput,
                                           DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                           BOOL fUseOaep);
KXCRYPTEXT_API DWORD RsaDecryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName,
                                           DWORD dwStoreLocation, const BYTE* pbInput,
                                           DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                           BOOL fUseOaep);

/*
 * The OAEP parameters of the ...Ex functions, after CNG's BCRYPT_OAEP_PADDING_INFO with a
 * digest of its own for MGF1. Digests are named as CNG names them: L"SHA1", L"SHA224",
 * L"SHA256", L"SHA384", L"SHA512"; a null pszMgfAlgId is MGF1 with pszAlgId. The label is the
 * pbLabel bytes (none when cbLabel is 0).
 */
struct KX_OAEP_PADDING_INFO {
  LPCWSTR pszAlgId;
  LPCWSTR pszMgfAlgId;
  const BYTE* pbLabel;
  DWORD cbLabel;
};

/*
 * As RsaEncryptKeyExchange and RsaDecryptKeyExchange, with RSA-OAEP under pPaddingInfo, or
 * PKCS #1 v1.5 (with implicit rejection on decryption) when pPaddingInfo is null. A digest name
 * that is not one of the five fails (result 0).
 */
KXCRYPTEXT_API DWORD RsaEncryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName,
                                             DWORD dwStoreLocation, const BYTE* pbInput,
                                             DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                             const KX_OAEP_PADDING_INFO* pPaddingInfo);
KXCRYPTEXT_API DWORD RsaDecryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName,
                                             DWORD dwStoreLocation, const BYTE* pbInput,
                                             DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                             const KX_OAEP_PADDING_INFO* pPaddingInfo);

}  // extern "C"
}  // namespace kx::cryptext

namespace kx {

using PFN_RsaEncryptKeyExchange = DWORD (*)(LPCWSTR, LPCWSTR, DWORD, const BYTE*, DWORD, BYTE*,
                                            DWORD, BOOL);
using PFN_RsaDecryptKeyExchange = DWORD (*)(LPCWSTR, LPCWSTR, DWORD, const BYTE*, DWORD, BYTE*,
                                            DWORD, BOOL);
using PFN_RsaEncryptKeyExchangeEx = DWORD (*)(LPCWSTR, LPCWSTR, DWORD, const BYTE*, DWORD, BYTE*,
                                              DWORD, const cryptext::KX_OAEP_PADDING_INFO*);
using PFN_RsaDecryptKeyExchangeEx = DWORD (*)(LPCWSTR, LPCWSTR, DWORD, const BYTE*, DWORD, BYTE*,
                                              DWORD, const cryptext::KX_OAEP_PADDING_INFO*);
using cryptext::KX_OAEP_PADDING_INFO;

}  // namespace kx

#endif /* KX_CRYPTEXT_API_H */
