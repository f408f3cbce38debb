// The crypto provider binding: the provider library is loaded on the first use of any of its
// functions and each function is bound by name on its own first call. Wrappers keep the
// provider's parameter lists and results and never raise for a failed call; callers check the
// result and report failures with RaiseLastCryptError.
//
// The wrappers carry the provider's function names inside namespace kx; the provider header
// declares the provider's own functions of those names in kx::capi, so code in kx that calls
// CryptHashData(...) reaches the wrapper.
#pragma once

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/capi/kxCapiApi.h>

#include <cstdint>
#include <string>

namespace kx {

// The two platform libraries the functions come from; both are the provider library
// libkxcapi.so unless a setting says otherwise.
enum class TkxCryptLibrary { clCrypt32, clAdvapi32 };

// The file each library is loaded from. The default (also restored by an empty name) is
// libkxcapi.so in the module folder beside the library holding this code (kxsoap0/), else beside
// that library, or the plain name for the loader's search path when no such file is there. A new
// name takes effect at the next load: after a failed load or after UnloadCryptLibraries.
std::string GetCryptLibraryFileName(TkxCryptLibrary Library);
void SetCryptLibraryFileName(TkxCryptLibrary Library, const std::string& FileName);
// Where a provider library of that file name is looked for by default ("libkxcapi.so",
// "libkxcryptext.so"): in the module folder beside the library holding this code, else beside
// that library when present, else the plain name.
std::string DefaultProviderLibraryPath(const std::string& FileName);

// Loads both libraries if not yet loaded, under a process-wide lock. A library that cannot be
// loaded raises kx::Exception with the loader's message; what was loaded stays loaded and the
// next call tries the rest again.
void LoadCryptLibraries();
// The entry point of Name in a loaded library; a missing name raises kx::Exception unless
// Optional, which gives nullptr.
void* BindCryptFunction(void* LibraryHandle, const char* Name, bool Optional);
// Releases both libraries (at unit shut-down). Bound entry points are forgotten, so a later call
// loads and binds again; the provider's code stays mapped, so its objects stay valid.
void UnloadCryptLibraries();
// True once both libraries are loaded.
bool CryptLibrariesLoaded();

// The name and version of the cryptographic library under the provider, as it reports itself at
// run time ("OpenSSL 3.0.15 3 Sep 2024"); loads the provider libraries if not yet loaded (a
// library that cannot be loaded raises kx::Exception). Empty when the provider does not say.
std::string GetCryptProviderLibraryVersion();

// The provider's last-error value of the calling thread (0 when the provider is not loaded),
// and setting it.
DWORD GetLastCryptError();
void SetLastCryptError(DWORD Code);
// The message text for a provider error code: the provider's message table (when it is loaded),
// trailing line breaks, blanks and full stops removed; else "<FunctionName> error - <Code>".
std::string GetCryptErrorText(int32_t Code, const std::string& FunctionName);
// Raises EkxCryptError with the text of the calling thread's last error and that code.
[[noreturn]] void RaiseLastCryptError(const std::string& FunctionName);
// The error RaiseLastCryptError would raise, for callers that release handles before raising it
// (a release may change the last error).
EkxCryptError MakeLastCryptError(const std::string& FunctionName);

// ---- Wrappers of the provider functions (same parameters and results) ----
BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                          DWORD dwProvType, DWORD dwFlags);
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);
BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                     HCRYPTHASH* phHash);
BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                       DWORD dwFlags);
BOOL CryptDestroyHash(HCRYPTHASH hHash);
BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription, DWORD dwFlags,
                    BYTE* pbSignature, DWORD* pdwSigLen);
BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                           HCRYPTKEY hPubKey, LPCSTR szDescription, DWORD dwFlags);
BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey);
BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey);
BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey,
                    DWORD dwFlags, HCRYPTKEY* phKey);
BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags);
BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                      DWORD dwFlags);
BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen, DWORD dwBufLen);
BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen);
BOOL CryptDestroyKey(HCRYPTKEY hKey);
BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags, void* pvParameters,
                                       HCRYPTPROV* phCryptProv, DWORD* pdwKeySpec,
                                       BOOL* pfCallerFreeProv);
BOOL CryptImportPublicKeyInfoEx(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType,
                                PCERT_PUBLIC_KEY_INFO pInfo, ALG_ID aiKeyAlg, DWORD dwFlags,
                                void* pvAuxInfo, HCRYPTKEY* phKey);
PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                            DWORD cbCertEncoded);
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);
BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, void* pvData,
                                       DWORD* pcbData);
PCERT_EXTENSION CertFindExtension(LPCSTR pszObjId, DWORD cExtensions,
                                  CERT_EXTENSION rgExtensions[]);
BOOL CryptDecodeObject(DWORD dwCertEncodingType, LPCSTR lpszStructType, const BYTE* pbEncoded,
                       DWORD cbEncoded, DWORD dwFlags, void* pvStructInfo, DWORD* pcbStructInfo);
PCCRYPT_OID_INFO CryptFindOIDInfo(DWORD dwKeyType, void* pvKey, DWORD dwGroupId);
BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT pCertContext, DWORD dwFlags, PCERT_ENHKEY_USAGE pUsage,
                             DWORD* pcbUsage);
DWORD CertGetPublicKeyLength(DWORD dwCertEncodingType, PCERT_PUBLIC_KEY_INFO pPublicKey);
BOOL CertGetIntendedKeyUsage(DWORD dwCertEncodingType, CERT_INFO* pCertInfo, BYTE* pbKeyUsage,
                             DWORD cbKeyUsage);
DWORD CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType, LPWSTR psz,
                     DWORD csz);
// Optional in the provider: when it lacks the function every call returns 0.
DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                         LPWSTR pszNameString, DWORD cchNameString);
HCERTSTORE PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword, DWORD dwFlags);
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext);
BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);
HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV hCryptProv,
                         DWORD dwFlags, const void* pvPara);
BOOL CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                      DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext);
BOOL CertCreateCertificateChainEngine(PCERT_CHAIN_ENGINE_CONFIG pConfig,
                                      HCERTCHAINENGINE* phChainEngine);
void CertFreeCertificateChainEngine(HCERTCHAINENGINE hChainEngine);
BOOL CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext,
                             LPFILETIME pTime, HCERTSTORE hAdditionalStore,
                             PCERT_CHAIN_PARA pChainPara, DWORD dwFlags, void* pvReserved,
                             PCCERT_CHAIN_CONTEXT* ppChainContext);
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext);
// The provider's RSASSA-PSS with explicit parameters.
BOOL KxCapiSignHashPss(HCRYPTHASH hHash, DWORD dwKeySpec, const KX_PSS_PARAMS* pParams,
                       DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen);
BOOL KxCapiVerifySignaturePss(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                              HCRYPTKEY hPubKey, const KX_PSS_PARAMS* pParams, DWORD dwFlags);
// The provider's export of a certificate's private key as PKCS #8.
BOOL KxCapiExportPrivateKeyPkcs8(PCCERT_CONTEXT pCertContext, BYTE* pbData, DWORD* pcbData);
// The provider's import of a private key and certificates given apart (PEM or DER).
HCERTSTORE KxCapiImportKeyCertStore(const CRYPT_DATA_BLOB* pKey, LPCWSTR szPassword, DWORD cCerts,
                                    const CRYPT_DATA_BLOB* rgCerts, DWORD dwFlags);

}  // namespace kx
