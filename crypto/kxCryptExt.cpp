// Loading the key-exchange library at first use and binding its functions by name.
#include <kxsoap/crypto/kxCryptExt.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <dlfcn.h>
#include <atomic>
#include <mutex>

namespace kx {

namespace {

constexpr const char* kLibraryFileName = "libkxcryptext.so";

// Never destroyed: the unit shut-down may run after static destructors.
struct TExtState {
  std::mutex Lock;
  std::atomic<void*> Handle{nullptr};
  std::string FileName;  // empty: the default
  std::atomic<void*> Encrypt{nullptr};
  std::atomic<void*> Decrypt{nullptr};
  std::atomic<void*> EncryptEx{nullptr};
  std::atomic<void*> DecryptEx{nullptr};
};

TExtState& State() {
  static TExtState* state = new TExtState;
  return *state;
}

std::string FileNameOf(const TExtState& S) {
  return S.FileName.empty() ? DefaultProviderLibraryPath(kLibraryFileName) : S.FileName;
}

void* Bind(std::atomic<void*>& Cache, const char* Name) {
  void* address = Cache.load(std::memory_order_acquire);
  if (address) return address;
  LoadCryptExtLibrary();
  dlerror();
  address = dlsym(State().Handle.load(std::memory_order_acquire), Name);
  if (!address) {
    const char* text = dlerror();
    throw Exception(Trim(text ? text : std::string(Name) + ": not found"));
  }
  Cache.store(address, std::memory_order_release);
  return address;
}

TUnitRegistration Unit("kxCryptExt", {}, nullptr, &UnloadCryptExtLibrary);

}  // namespace

std::string GetCryptExtLibraryFileName() {
  TExtState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  return FileNameOf(s);
}

void SetCryptExtLibraryFileName(const std::string& FileName) {
  TExtState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.FileName = FileName;
}

void LoadCryptExtLibrary() {
  TExtState& s = State();
  if (s.Handle.load(std::memory_order_acquire)) return;
  // The library links the provider library and works on its certificate contexts. Installed
  // modules carry no run path, so the provider is loaded first: the loader then takes the one in
  // the process (by its soname) for the dependency. A provider that does not load leaves the
  // loader's own message to the load below.
  try {
    LoadCryptLibraries();
  } catch (const Exception&) {
  }
  std::lock_guard<std::mutex> lock(s.Lock);
  if (s.Handle.load(std::memory_order_relaxed)) return;
  std::string file = FileNameOf(s);
  // Kept mapped once loaded (see kxCryptAPI): released handles never leave dangling code.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* text = dlerror();
    throw Exception(FormatMessage("%s (%s)", Trim(text ? text : "unknown loader error"), file));
  }
  s.Handle.store(handle, std::memory_order_release);
}

void UnloadCryptExtLibrary() {
  TExtState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.Encrypt.store(nullptr);
  s.Decrypt.store(nullptr);
  s.EncryptEx.store(nullptr);
  s.DecryptEx.store(nullptr);
  if (void* h = s.Handle.exchange(nullptr)) dlclose(h);
}

DWORD RsaEncryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                            const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                            BOOL fUseOaep) {
  auto fn =
      reinterpret_cast<PFN_RsaEncryptKeyExchange>(Bind(State().Encrypt, "RsaEncryptKeyExchange"));
  return fn(pwszThumbprint, pwszStoreName, dwStoreLocation, pbInput, cbInput, pbOutput, cbOutput,
            fUseOaep);
}

DWORD RsaDecryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                            const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                            BOOL fUseOaep) {
  auto fn =
      reinterpret_cast<PFN_RsaDecryptKeyExchange>(Bind(State().Decrypt, "RsaDecryptKeyExchange"));
  return fn(pwszThumbprint, pwszStoreName, dwStoreLocation, pbInput, cbInput, pbOutput, cbOutput,
            fUseOaep);
}

DWORD RsaEncryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                              const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                              const KX_OAEP_PADDING_INFO* pPaddingInfo) {
  auto fn = reinterpret_cast<PFN_RsaEncryptKeyExchangeEx>(
      Bind(State().EncryptEx, "RsaEncryptKeyExchangeEx"));
  return fn(pwszThumbprint, pwszStoreName, dwStoreLocation, pbInput, cbInput, pbOutput, cbOutput,
            pPaddingInfo);
}

DWORD RsaDecryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR pwszStoreName, DWORD dwStoreLocation,
                              const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                              const KX_OAEP_PADDING_INFO* pPaddingInfo) {
  auto fn = reinterpret_cast<PFN_RsaDecryptKeyExchangeEx>(
      Bind(State().DecryptEx, "RsaDecryptKeyExchangeEx"));
  return fn(pwszThumbprint, pwszStoreName, dwStoreLocation, pbInput, cbInput, pbOutput, cbOutput,
            pPaddingInfo);
}

}  // namespace kx
