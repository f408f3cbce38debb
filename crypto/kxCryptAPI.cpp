// Loading the crypto provider library at first use and binding its functions by name.
#include <kxsoap/crypto/kxCryptAPI.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <dlfcn.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace kx {

namespace {

constexpr const char* kProviderFileName = "libkxcapi.so";

// Process-wide loader state. Never destroyed: the unit shut-down and late certificate releases
// may run after static destructors.
struct TLoaderState {
  std::mutex Lock;  // guards loading and the file-name settings
  std::atomic<void*> Handles[2] = {nullptr, nullptr};
  std::string FileNames[2];  // empty: the default
  std::atomic<bool> Loaded{false};
};

TLoaderState& State() {
  static TLoaderState* state = new TLoaderState;
  return *state;
}

size_t Index(TkxCryptLibrary Library) { return Library == TkxCryptLibrary::clCrypt32 ? 0 : 1; }

// One cached entry point; empty until the function's first call.
struct TEntryPoint {
  const char* Name;
  TkxCryptLibrary Library;
  bool Optional;
  std::atomic<void*> Address{nullptr};
  TEntryPoint* Next;  // all entry points, for forgetting them at unload
};

TEntryPoint* gEntryPoints = nullptr;

TEntryPoint* Register(TEntryPoint* Entry) {
  Entry->Next = gEntryPoints;
  gEntryPoints = Entry;
  return Entry;
}

// The provider's own helpers: last error and message table (optional, never raise).
TEntryPoint epGetLastError{"KxCapiGetLastError", TkxCryptLibrary::clCrypt32, true, nullptr,
                           nullptr};
TEntryPoint epSetLastError{"KxCapiSetLastError", TkxCryptLibrary::clCrypt32, true, nullptr,
                           nullptr};
TEntryPoint epGetErrorText{"KxCapiGetErrorText", TkxCryptLibrary::clCrypt32, true, nullptr,
                           nullptr};
TEntryPoint epGetLibraryVersion{"KxCapiGetLibraryVersion", TkxCryptLibrary::clCrypt32, true,
                                nullptr, nullptr};
[[maybe_unused]] TEntryPoint* const regHelpers[] = {
    Register(&epGetLastError), Register(&epSetLastError), Register(&epGetErrorText),
    Register(&epGetLibraryVersion)};

void EnsureLoaded() {
  TLoaderState& s = State();
  if (!s.Loaded.load(std::memory_order_acquire)) {
    LoadCryptLibraries();
    s.Loaded.store(true, std::memory_order_release);
  }
}

void* ResolveAddress(TEntryPoint& Entry) {
  EnsureLoaded();
  void* address = Entry.Address.load(std::memory_order_acquire);
  if (!address) {
    // Two threads binding at once store the same address.
    address =
        BindCryptFunction(State().Handles[Index(Entry.Library)].load(std::memory_order_acquire),
                          Entry.Name, Entry.Optional);
    Entry.Address.store(address, std::memory_order_release);
  }
  return address;
}

template <class Fn>
Fn Resolve(TEntryPoint& Entry) {
  return reinterpret_cast<Fn>(ResolveAddress(Entry));
}

// An entry point of a library that is already loaded, without loading anything; nullptr when the
// library is not loaded or lacks the name.
template <class Fn>
Fn ResolveIfLoaded(TEntryPoint& Entry) {
  void* address = Entry.Address.load(std::memory_order_acquire);
  if (!address) {
    void* handle = State().Handles[Index(Entry.Library)].load(std::memory_order_acquire);
    if (!handle) return nullptr;
    address = dlsym(handle, Entry.Name);
    Entry.Address.store(address, std::memory_order_release);
  }
  return reinterpret_cast<Fn>(address);
}

std::string LoaderErrorText() {
  const char* text = dlerror();
  return Trim(text ? text : "unknown loader error");
}

void* OpenLibrary(const std::string& FileName) {
  // RTLD_NODELETE keeps the provider mapped for the life of the process once loaded, so objects
  // it handed out stay valid even after the handle is released at shut-down.
  void* handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) throw Exception(LoaderErrorText());
  return handle;
}

std::string FileNameOf(TLoaderState& S, size_t I) {
  return S.FileNames[I].empty() ? DefaultProviderLibraryPath(kProviderFileName) : S.FileNames[I];
}

TUnitRegistration Unit("kxCryptAPI", {}, nullptr, &UnloadCryptLibraries);

}  // namespace

// The entry points of every provider function, in the order of the provider's table.
#define KX_ENTRY_POINT_X(Name, Lib)                                                      \
  namespace {                                                                            \
  TEntryPoint ep##Name{#Name,                                                            \
                       std::strcmp(#Lib, "crypt32") == 0 ? TkxCryptLibrary::clCrypt32    \
                                                         : TkxCryptLibrary::clAdvapi32,  \
                       std::strcmp(#Name, "CertGetNameStringW") == 0, nullptr, nullptr}; \
  [[maybe_unused]] TEntryPoint* const reg##Name = Register(&ep##Name);                   \
  }
KX_CAPI_FUNCTIONS(KX_ENTRY_POINT_X)
#undef KX_ENTRY_POINT_X

std::string DefaultProviderLibraryPath(const std::string& FileName) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DefaultProviderLibraryPath), &info) != 0 && info.dli_fname) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(info.dli_fname).parent_path();
    // Installed, the providers are private modules in a folder of their own beside the library;
    // in the build tree they sit beside it.
    for (const auto& candidate : {dir / KX_MODULE_DIR_NAME / FileName, dir / FileName}) {
      if (std::filesystem::exists(candidate, ec))
        return std::filesystem::absolute(candidate, ec).string();
    }
  }
  return FileName;
}

std::string GetCryptLibraryFileName(TkxCryptLibrary Library) {
  TLoaderState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  return FileNameOf(s, Index(Library));
}

void SetCryptLibraryFileName(TkxCryptLibrary Library, const std::string& FileName) {
  TLoaderState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.FileNames[Index(Library)] = FileName;
}

void LoadCryptLibraries() {
  TLoaderState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  for (size_t i = 0; i < 2; ++i) {  // crypt32 first
    if (!s.Handles[i].load(std::memory_order_relaxed)) {
      s.Handles[i].store(OpenLibrary(FileNameOf(s, i)), std::memory_order_release);
    }
  }
}

void* BindCryptFunction(void* LibraryHandle, const char* Name, bool Optional) {
  dlerror();  // clear a stale message
  void* address = LibraryHandle ? dlsym(LibraryHandle, Name) : nullptr;
  if (!address && !Optional) {
    throw Exception(LibraryHandle ? LoaderErrorText() : std::string(Name) + ": library not loaded");
  }
  return address;
}

void UnloadCryptLibraries() {
  TLoaderState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.Loaded.store(false, std::memory_order_release);
  // Forget the bound addresses: a call after shut-down loads and binds again instead of using
  // an address of a released handle.
  for (TEntryPoint* e = gEntryPoints; e; e = e->Next)
    e->Address.store(nullptr, std::memory_order_release);
  for (auto& handle : s.Handles) {
    if (void* h = handle.exchange(nullptr)) dlclose(h);
  }
}

bool CryptLibrariesLoaded() { return State().Loaded.load(std::memory_order_acquire); }

DWORD GetLastCryptError() {
  auto fn = ResolveIfLoaded<PFN_KxCapiGetLastError>(epGetLastError);
  return fn ? fn() : 0;
}

void SetLastCryptError(DWORD Code) {
  if (auto fn = ResolveIfLoaded<PFN_KxCapiSetLastError>(epSetLastError)) fn(Code);
}

std::string GetCryptErrorText(int32_t Code, const std::string& FunctionName) {
  std::string raw;
  if (auto fn = ResolveIfLoaded<PFN_KxCapiGetErrorText>(epGetErrorText)) {
    char buffer[256] = {};
    DWORD length = fn(static_cast<DWORD>(Code), buffer, sizeof buffer);
    raw.assign(buffer, std::min<size_t>(length, strnlen(buffer, sizeof buffer)));
  }
  return FormatCryptErrorText(raw, Code, FunctionName);
}

std::string GetCryptProviderLibraryVersion() {
  auto fn = Resolve<PFN_KxCapiGetLibraryVersion>(epGetLibraryVersion);
  const char* text = fn ? fn() : nullptr;
  return text ? std::string(text) : std::string();
}

EkxCryptError MakeLastCryptError(const std::string& FunctionName) {
  int32_t code = static_cast<int32_t>(GetLastCryptError());
  return EkxCryptError(GetCryptErrorText(code, FunctionName), code);
}

void RaiseLastCryptError(const std::string& FunctionName) {
  throw MakeLastCryptError(FunctionName);
}

// ---- Wrappers ----

BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                          DWORD dwProvType, DWORD dwFlags) {
  return Resolve<PFN_CryptAcquireContextA>(epCryptAcquireContextA)(phProv, szContainer, szProvider,
                                                                   dwProvType, dwFlags);
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  return Resolve<PFN_CryptReleaseContext>(epCryptReleaseContext)(hProv, dwFlags);
}

BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
  return Resolve<PFN_CryptGenRandom>(epCryptGenRandom)(hProv, dwLen, pbBuffer);
}

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                     HCRYPTHASH* phHash) {
  return Resolve<PFN_CryptCreateHash>(epCryptCreateHash)(hProv, Algid, hKey, dwFlags, phHash);
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
  return Resolve<PFN_CryptHashData>(epCryptHashData)(hHash, pbData, dwDataLen, dwFlags);
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                       DWORD dwFlags) {
  return Resolve<PFN_CryptGetHashParam>(epCryptGetHashParam)(hHash, dwParam, pbData, pdwDataLen,
                                                             dwFlags);
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
  return Resolve<PFN_CryptDestroyHash>(epCryptDestroyHash)(hHash);
}

BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription, DWORD dwFlags,
                    BYTE* pbSignature, DWORD* pdwSigLen) {
  return Resolve<PFN_CryptSignHashA>(epCryptSignHashA)(hHash, dwKeySpec, szDescription, dwFlags,
                                                       pbSignature, pdwSigLen);
}

BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                           HCRYPTKEY hPubKey, LPCSTR szDescription, DWORD dwFlags) {
  return Resolve<PFN_CryptVerifySignatureA>(epCryptVerifySignatureA)(
      hHash, pbSignature, dwSigLen, hPubKey, szDescription, dwFlags);
}

BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  return Resolve<PFN_CryptGetUserKey>(epCryptGetUserKey)(hProv, dwKeySpec, phUserKey);
}

BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
  return Resolve<PFN_CryptGenKey>(epCryptGenKey)(hProv, Algid, dwFlags, phKey);
}

BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey,
                    DWORD dwFlags, HCRYPTKEY* phKey) {
  return Resolve<PFN_CryptImportKey>(epCryptImportKey)(hProv, pbData, dwDataLen, hPubKey, dwFlags,
                                                       phKey);
}

BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
  return Resolve<PFN_CryptSetKeyParam>(epCryptSetKeyParam)(hKey, dwParam, pbData, dwFlags);
}

BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                      DWORD dwFlags) {
  return Resolve<PFN_CryptGetKeyParam>(epCryptGetKeyParam)(hKey, dwParam, pbData, pdwDataLen,
                                                           dwFlags);
}

BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen, DWORD dwBufLen) {
  return Resolve<PFN_CryptEncrypt>(epCryptEncrypt)(hKey, hHash, Final, dwFlags, pbData, pdwDataLen,
                                                   dwBufLen);
}

BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                  DWORD* pdwDataLen) {
  return Resolve<PFN_CryptDecrypt>(epCryptDecrypt)(hKey, hHash, Final, dwFlags, pbData, pdwDataLen);
}

BOOL CryptDestroyKey(HCRYPTKEY hKey) {
  return Resolve<PFN_CryptDestroyKey>(epCryptDestroyKey)(hKey);
}

BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags, void* pvParameters,
                                       HCRYPTPROV* phCryptProv, DWORD* pdwKeySpec,
                                       BOOL* pfCallerFreeProv) {
  return Resolve<PFN_CryptAcquireCertificatePrivateKey>(epCryptAcquireCertificatePrivateKey)(
      pCert, dwFlags, pvParameters, phCryptProv, pdwKeySpec, pfCallerFreeProv);
}

BOOL CryptImportPublicKeyInfoEx(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType,
                                PCERT_PUBLIC_KEY_INFO pInfo, ALG_ID aiKeyAlg, DWORD dwFlags,
                                void* pvAuxInfo, HCRYPTKEY* phKey) {
  return Resolve<PFN_CryptImportPublicKeyInfoEx>(epCryptImportPublicKeyInfoEx)(
      hCryptProv, dwCertEncodingType, pInfo, aiKeyAlg, dwFlags, pvAuxInfo, phKey);
}

PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                            DWORD cbCertEncoded) {
  return Resolve<PFN_CertCreateCertificateContext>(epCertCreateCertificateContext)(
      dwCertEncodingType, pbCertEncoded, cbCertEncoded);
}

PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
  return Resolve<PFN_CertDuplicateCertificateContext>(epCertDuplicateCertificateContext)(
      pCertContext);
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
  return Resolve<PFN_CertFreeCertificateContext>(epCertFreeCertificateContext)(pCertContext);
}

BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, void* pvData,
                                       DWORD* pcbData) {
  return Resolve<PFN_CertGetCertificateContextProperty>(epCertGetCertificateContextProperty)(
      pCertContext, dwPropId, pvData, pcbData);
}

PCERT_EXTENSION CertFindExtension(LPCSTR pszObjId, DWORD cExtensions,
                                  CERT_EXTENSION rgExtensions[]) {
  return Resolve<PFN_CertFindExtension>(epCertFindExtension)(pszObjId, cExtensions, rgExtensions);
}

BOOL CryptDecodeObject(DWORD dwCertEncodingType, LPCSTR lpszStructType, const BYTE* pbEncoded,
                       DWORD cbEncoded, DWORD dwFlags, void* pvStructInfo, DWORD* pcbStructInfo) {
  return Resolve<PFN_CryptDecodeObject>(epCryptDecodeObject)(dwCertEncodingType, lpszStructType,
                                                             pbEncoded, cbEncoded, dwFlags,
                                                             pvStructInfo, pcbStructInfo);
}

PCCRYPT_OID_INFO CryptFindOIDInfo(DWORD dwKeyType, void* pvKey, DWORD dwGroupId) {
  return Resolve<PFN_CryptFindOIDInfo>(epCryptFindOIDInfo)(dwKeyType, pvKey, dwGroupId);
}

BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT pCertContext, DWORD dwFlags, PCERT_ENHKEY_USAGE pUsage,
                             DWORD* pcbUsage) {
  return Resolve<PFN_CertGetEnhancedKeyUsage>(epCertGetEnhancedKeyUsage)(pCertContext, dwFlags,
                                                                         pUsage, pcbUsage);
}

DWORD CertGetPublicKeyLength(DWORD dwCertEncodingType, PCERT_PUBLIC_KEY_INFO pPublicKey) {
  return Resolve<PFN_CertGetPublicKeyLength>(epCertGetPublicKeyLength)(dwCertEncodingType,
                                                                       pPublicKey);
}

DWORD CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType, LPWSTR psz,
                     DWORD csz) {
  auto fn = Resolve<PFN_CertNameToStrW>(epCertNameToStrW);
  return fn ? fn(dwCertEncodingType, pName, dwStrType, psz, csz) : 0;
}

DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                         LPWSTR pszNameString, DWORD cchNameString) {
  auto fn = Resolve<PFN_CertGetNameStringW>(epCertGetNameStringW);
  return fn ? fn(pCertContext, dwType, dwFlags, pvTypePara, pszNameString, cchNameString) : 0;
}

BOOL CertGetIntendedKeyUsage(DWORD dwCertEncodingType, CERT_INFO* pCertInfo, BYTE* pbKeyUsage,
                             DWORD cbKeyUsage) {
  return Resolve<PFN_CertGetIntendedKeyUsage>(epCertGetIntendedKeyUsage)(
      dwCertEncodingType, pCertInfo, pbKeyUsage, cbKeyUsage);
}

HCERTSTORE PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword, DWORD dwFlags) {
  return Resolve<PFN_PFXImportCertStore>(epPFXImportCertStore)(pPFX, szPassword, dwFlags);
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext) {
  return Resolve<PFN_CertEnumCertificatesInStore>(epCertEnumCertificatesInStore)(hCertStore,
                                                                                 pPrevCertContext);
}

BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
  return Resolve<PFN_CertCloseStore>(epCertCloseStore)(hCertStore, dwFlags);
}

HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV hCryptProv,
                         DWORD dwFlags, const void* pvPara) {
  return Resolve<PFN_CertOpenStore>(epCertOpenStore)(lpszStoreProvider, dwEncodingType, hCryptProv,
                                                     dwFlags, pvPara);
}

BOOL CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                      DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext) {
  return Resolve<PFN_CertAddCertificateContextToStore>(epCertAddCertificateContextToStore)(
      hCertStore, pCertContext, dwAddDisposition, ppStoreContext);
}

BOOL CertCreateCertificateChainEngine(PCERT_CHAIN_ENGINE_CONFIG pConfig,
                                      HCERTCHAINENGINE* phChainEngine) {
  return Resolve<PFN_CertCreateCertificateChainEngine>(epCertCreateCertificateChainEngine)(
      pConfig, phChainEngine);
}

void CertFreeCertificateChainEngine(HCERTCHAINENGINE hChainEngine) {
  Resolve<PFN_CertFreeCertificateChainEngine>(epCertFreeCertificateChainEngine)(hChainEngine);
}

BOOL CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext,
                             LPFILETIME pTime, HCERTSTORE hAdditionalStore,
                             PCERT_CHAIN_PARA pChainPara, DWORD dwFlags, void* pvReserved,
                             PCCERT_CHAIN_CONTEXT* ppChainContext) {
  return Resolve<PFN_CertGetCertificateChain>(epCertGetCertificateChain)(
      hChainEngine, pCertContext, pTime, hAdditionalStore, pChainPara, dwFlags, pvReserved,
      ppChainContext);
}

void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext) {
  Resolve<PFN_CertFreeCertificateChain>(epCertFreeCertificateChain)(pChainContext);
}

BOOL KxCapiSignHashPss(HCRYPTHASH hHash, DWORD dwKeySpec, const KX_PSS_PARAMS* pParams,
                       DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen) {
  return Resolve<PFN_KxCapiSignHashPss>(epKxCapiSignHashPss)(hHash, dwKeySpec, pParams, dwFlags,
                                                             pbSignature, pdwSigLen);
}

BOOL KxCapiVerifySignaturePss(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                              HCRYPTKEY hPubKey, const KX_PSS_PARAMS* pParams, DWORD dwFlags) {
  return Resolve<PFN_KxCapiVerifySignaturePss>(epKxCapiVerifySignaturePss)(
      hHash, pbSignature, dwSigLen, hPubKey, pParams, dwFlags);
}

BOOL KxCapiExportPrivateKeyPkcs8(PCCERT_CONTEXT pCertContext, BYTE* pbData, DWORD* pcbData) {
  return Resolve<PFN_KxCapiExportPrivateKeyPkcs8>(epKxCapiExportPrivateKeyPkcs8)(pCertContext,
                                                                                 pbData, pcbData);
}

HCERTSTORE KxCapiImportKeyCertStore(const CRYPT_DATA_BLOB* pKey, LPCWSTR szPassword, DWORD cCerts,
                                    const CRYPT_DATA_BLOB* rgCerts, DWORD dwFlags) {
  return Resolve<PFN_KxCapiImportKeyCertStore>(epKxCapiImportKeyCertStore)(pKey, szPassword, cCerts,
                                                                           rgCerts, dwFlags);
}

}  // namespace kx
