// The RSA key-exchange library (libkxcryptext.so), loaded on the first call of one of its
// functions: RSA-OAEP (SHA-1, MGF1-SHA-1, or the digests and label given) or PKCS #1 v1.5 key
// transport with the key of a certificate of this process found by its thumbprint.
#pragma once

#include <kxsoap/platform/cryptext/kxCryptExtApi.h>

#include <string>

namespace kx {

// The file the library is loaded from. The default (also restored by an empty name) is
// libkxcryptext.so in the module folder beside the library holding this code (kxsoap0/), else
// beside that library, else the plain name for the loader's search path. A new name takes effect
// at the next load.
std::string GetCryptExtLibraryFileName();
void SetCryptExtLibraryFileName(const std::string& FileName);

// Loads the library if not yet loaded, under a process-wide lock. Failure raises kx::Exception
// "<loader message> (<file name>)"; the next call tries again.
void LoadCryptExtLibrary();
// Releases the library (at unit shut-down); a later call loads and binds again.
void UnloadCryptExtLibrary();

// Wrappers with the library's parameters and results (0 = failure; a result other than
// cbOutput is the exact size needed, see kxCryptExtApi.h).
// Raise kx::Exception when the library or the function cannot be loaded.
DWORD RsaEncryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                            const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                            BOOL fUseOaep);
DWORD RsaDecryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                            const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                            BOOL fUseOaep);
// The same with OAEP parameters (null: PKCS #1 v1.5), see kxCryptExtApi.h.
DWORD RsaEncryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                              const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                              const KX_OAEP_PADDING_INFO* pPaddingInfo);
DWORD RsaDecryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                              const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                              const KX_OAEP_PADDING_INFO* pPaddingInfo);

}  // namespace kx
