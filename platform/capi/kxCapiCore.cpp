// Shared state of the crypto provider library: the thread's last error, the library's own
// OpenSSL context, handle numbers and text conversions.
#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <kxsoap/platform/rtl/rtlUtf8.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>

namespace kx::capi {

namespace {

// Each thread has its own value, so a failure on one thread does not disturb what another reads.
thread_local DWORD tLastError = ERROR_SUCCESS;

struct LibraryContext {
  OSSL_LIB_CTX* Ctx = nullptr;
  OSSL_PROVIDER* Default = nullptr;
  OSSL_PROVIDER* Legacy = nullptr;
};

// Made once and kept for the life of the process: OpenSSL tears its own state down at exit,
// and the context must outlive every key made in it.
LibraryContext& Library() {
  static LibraryContext* lib = [] {
    auto* l = new LibraryContext;
    // A separate context keeps the providers loaded here apart from those of other OpenSSL users
    // in the process.
    l->Ctx = OSSL_LIB_CTX_new();
    if (l->Ctx) {
      l->Default = OSSL_PROVIDER_load(l->Ctx, "default");
      // Optional: without it only old PKCS #12 files (RC2, 3DES) fail to import.
      l->Legacy = OSSL_PROVIDER_load(l->Ctx, "legacy");
    }
    return l;
  }();
  return *lib;
}

}  // namespace

// Unlike KxCapiSetLastError, which changes only the number, this also empties OpenSSL's error
// queue on failure.
void SetError(DWORD code) {
  tLastError = code;
  // The reason is in the last error; leave nothing on OpenSSL's queue for other code to find.
  if (code != ERROR_SUCCESS) ERR_clear_error();
}

// Size query and copy in one: a null dest only reports the size. For 20 bytes and a *destSize of
// 8, nothing is copied, *destSize becomes 20 and the call fails with ERROR_MORE_DATA.
BOOL ReturnBytes(const void* src, size_t size, void* dest, DWORD* destSize) {
  if (!destSize) return Fail(ERROR_INVALID_PARAMETER);
  if (size > UINT32_MAX) return Fail(NTE_BAD_LEN);
  if (!dest) {
    *destSize = static_cast<DWORD>(size);
    return TRUE;
  }
  if (*destSize < size) {
    *destSize = static_cast<DWORD>(size);
    return Fail(ERROR_MORE_DATA);
  }
  if (size) std::memcpy(dest, src, size);
  *destSize = static_cast<DWORD>(size);
  return TRUE;
}

namespace {

// The contexts a shared key keeps ready, one per operation of SignatureContext.
struct KeyContexts {
  std::mutex Mutex;
  PKeyCtxPtr Ready[2];
};

// The deleter of a shared key, which holds the key's ready contexts. They refer to the key, so
// they are freed first.
struct KeyDeleter {
  std::shared_ptr<KeyContexts> Contexts = std::make_shared<KeyContexts>();
  void operator()(EVP_PKEY* key) noexcept {
    Contexts.reset();
    EVP_PKEY_free(key);
  }
};

KeyContexts* ContextsOf(const SharedKey& key) {
  KeyDeleter* deleter = std::get_deleter<KeyDeleter>(key);
  return deleter ? deleter->Contexts.get() : nullptr;
}

PKeyCtxPtr NewSignatureContext(EVP_PKEY* key, SignatureContext::Operation op) {
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(LibCtx(), key, nullptr));
  const bool ready =
      ctx &&
      (op == SignatureContext::opSign ? EVP_PKEY_sign_init(ctx.get())
                                      : EVP_PKEY_verify_init(ctx.get())) == 1 &&
      (IsEcKey(key) || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1);
  return ready ? std::move(ctx) : nullptr;
}

}  // namespace

SharedKey ShareKey(EVP_PKEY* key) { return SharedKey(key, KeyDeleter{}); }

bool IsEcKey(const EVP_PKEY* key) { return key && EVP_PKEY_is_a(key, "EC") == 1; }

SignatureContext::SignatureContext(const SharedKey& key, Operation op) : FKey(key), FOp(op) {
  if (!FKey) return;
  if (KeyContexts* contexts = ContextsOf(FKey)) {
    std::lock_guard lock(contexts->Mutex);
    FCtx = std::move(contexts->Ready[FOp]);
  }
  if (!FCtx) FCtx = NewSignatureContext(FKey.get(), FOp);
}

SignatureContext::~SignatureContext() {
  if (!FCtx) return;
  KeyContexts* contexts = ContextsOf(FKey);
  if (!contexts) return;
  // One ready context per operation is enough for a key used by one thread at a time; a
  // second one, made by a concurrent caller, is freed.
  std::lock_guard lock(contexts->Mutex);
  if (!contexts->Ready[FOp]) contexts->Ready[FOp] = std::move(FCtx);
}

OSSL_LIB_CTX* LibCtx() { return Library().Ctx; }

// The cache owns the result, so callers must not free it. A failed fetch is remembered as null and
// is not tried again.
const EVP_MD* FetchMd(const char* name) {
  static std::mutex mutex;
  static std::map<std::string, EVP_MD*>* cache = new std::map<std::string, EVP_MD*>;
  std::lock_guard lock(mutex);
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  EVP_MD* md = EVP_MD_fetch(LibCtx(), name, nullptr);
  (*cache)[name] = md;
  return md;
}

// Works like FetchMd, with a mutex and cache of its own.
const EVP_CIPHER* FetchCipher(const char* name) {
  static std::mutex mutex;
  static std::map<std::string, EVP_CIPHER*>* cache = new std::map<std::string, EVP_CIPHER*>;
  std::lock_guard lock(mutex);
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(LibCtx(), name, nullptr);
  (*cache)[name] = cipher;
  return cipher;
}

// Relaxed order is enough because callers need only distinct numbers, not ordering of other
// memory.
uintptr_t NextHandle() {
  static std::atomic<uintptr_t> next{0x1000};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void ReverseBytes(uint8_t* p, size_t n) {
  // j is one past the upper byte, so lengths 0 and 1 do nothing and an odd middle byte stays in
  // place.
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) std::swap(p[i], p[j - 1]);
}

// A malformed sequence becomes one replacement character per byte.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    const utf8::TSequence c = utf8::Decode(p, end);
    utf8::AppendUtf16(out, c.CodePoint);
    p += c.Valid ? c.Length : 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) { return utf8::FromUtf16(s); }

std::u16string Latin1ToUtf16(const uint8_t* p, size_t n) {
  std::u16string out(n, u'\0');
  // Latin-1 byte values equal their Unicode code points, so widening is the whole conversion.
  for (size_t i = 0; i < n; ++i) out[i] = p[i];
  return out;
}

// Counts 16-bit units up to the terminator; s must not be null.
size_t WStrLen(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

std::string HexUpper(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // High digit first, so 0x0A becomes "0A" and each byte takes exactly two characters.
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

// Reading does not reset the value.
KXCAPI_API DWORD KxCapiGetLastError(void) { return tLastError; }

KXCAPI_API void KxCapiSetLastError(DWORD dwErrCode) { tLastError = dwErrCode; }

KXCAPI_API const char* KxCapiGetLibraryVersion(void) { return OpenSSL_version(OPENSSL_VERSION); }

}  // extern "C"

}  // namespace kx::capi
