// Provider contexts, in-memory key containers and random bytes.
#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <openssl/rand.h>

#include <map>

namespace kx::capi {

const char* const ImportProviderName = MS_ENH_RSA_AES_PROV_A;

namespace {

struct ProviderEntry {
  const char* Name;
  DWORD Type;
};
// The providers this library answers to; the first of a type is that type's default.
constexpr ProviderEntry kProviders[] = {
    {MS_DEF_PROV_A, PROV_RSA_FULL},
    {MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES},
};

HandleTable<Provider>& Providers() {
  static auto* table = new HandleTable<Provider>;
  return *table;
}

struct ContainerRegistry {
  std::mutex Mutex;
  std::map<std::string, std::weak_ptr<KeyContainer>> Items;
};
ContainerRegistry& Containers() {
  static auto* reg = new ContainerRegistry;
  return *reg;
}

// Provider names compare without regard to ASCII case (the names are ASCII; folding by hand
// spares a locale lookup per character on every acquisition).
bool SameName(const char* a, const char* b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a && *b; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
  }
  return *a == *b;
}

// Resolves the provider name and type a caller asks for; 0 or an error code.
DWORD ResolveProvider(LPCSTR name, DWORD type, const char*& resolved) {
  if (!name || !*name) {
    for (const auto& p : kProviders) {
      if (p.Type == type) {
        resolved = p.Name;
        return 0;
      }
    }
    return NTE_PROV_TYPE_NOT_DEF;
  }
  for (const auto& p : kProviders) {
    if (SameName(p.Name, name)) {
      if (p.Type != type) return NTE_PROV_TYPE_NO_MATCH;
      resolved = p.Name;
      return 0;
    }
  }
  return NTE_KEYSET_NOT_DEF;
}

}  // namespace

std::shared_ptr<KeyContainer> CreateKeyContainer(const std::string& name) {
  auto& reg = Containers();
  std::lock_guard lock(reg.Mutex);
  auto it = reg.Items.find(name);
  if (it != reg.Items.end()) {
    if (!it->second.expired()) return nullptr;
    reg.Items.erase(it);
  }
  auto c = std::make_shared<KeyContainer>();
  c->Name = name;
  reg.Items.emplace(name, c);
  return c;
}

std::shared_ptr<KeyContainer> FindKeyContainer(const std::string& name) {
  auto& reg = Containers();
  std::lock_guard lock(reg.Mutex);
  auto it = reg.Items.find(name);
  if (it == reg.Items.end()) return nullptr;
  auto c = it->second.lock();
  if (!c) reg.Items.erase(it);
  return c;
}

std::shared_ptr<Provider> GetProvider(HCRYPTPROV h) { return Providers().Get(h); }

HCRYPTPROV OpenContainerContext(std::shared_ptr<KeyContainer> container) {
  auto prov = std::make_shared<Provider>();
  prov->Name = ImportProviderName;
  prov->Type = ImportProviderType;
  prov->Container = std::move(container);
  return Providers().Add(std::move(prov));
}

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                     DWORD dwProvType, DWORD dwFlags) {
  constexpr DWORD kKnown = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                           CRYPT_MACHINE_KEYSET | CRYPT_SILENT;
  if (dwFlags & ~kKnown) return Fail(NTE_BAD_FLAGS);
  auto prov = std::make_shared<Provider>();
  if (DWORD err = ResolveProvider(szProvider, dwProvType, prov->Name)) return Fail(err);
  prov->Type = dwProvType;
  const std::string container = szContainer ? szContainer : "";

  if (dwFlags & CRYPT_DELETEKEYSET) {
    auto& reg = Containers();
    std::lock_guard lock(reg.Mutex);
    if (!reg.Items.erase(container)) return Fail(NTE_BAD_KEYSET);
    if (phProv) *phProv = 0;
    return TRUE;
  }
  if (!phProv) return Fail(ERROR_INVALID_PARAMETER);
  if ((dwFlags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
    prov->VerifyOnly = true;
    prov->Container = std::make_shared<KeyContainer>();  // ephemeral, never registered
  } else if (dwFlags & CRYPT_NEWKEYSET) {
    if (container.empty()) return Fail(NTE_BAD_KEYSET);
    prov->Container = CreateKeyContainer(container);
    if (!prov->Container) return Fail(NTE_EXISTS);
  } else {
    prov->Container = container.empty() ? nullptr : FindKeyContainer(container);
    if (!prov->Container) return Fail(NTE_BAD_KEYSET);
  }
  *phProv = Providers().Add(std::move(prov));
  return TRUE;
}

KXCAPI_API BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  // Hashes and keys made from the context keep what they need of it.
  if (!Providers().Remove(hProv)) return Fail(NTE_BAD_UID);
  return TRUE;
}

KXCAPI_API BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
  if (!GetProvider(hProv)) return Fail(NTE_BAD_UID);
  if (dwLen == 0) return TRUE;
  if (!pbBuffer) return Fail(ERROR_INVALID_PARAMETER);
  if (RAND_bytes_ex(LibCtx(), pbBuffer, dwLen, 0) != 1) return Fail(NTE_FAIL);
  return TRUE;
}

}  // extern "C"

}  // namespace kx::capi
