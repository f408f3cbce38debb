// Internal helpers of the crypto provider library: last error, handle tables, OpenSSL library
// context and RAII wrappers, text conversions. Not installed; callers use kxCapiApi.h.
#pragma once

#include <kxsoap/platform/capi/kxCapiApi.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kx::capi {

using Bytes = std::vector<uint8_t>;

// ---- Last error ----
void SetError(DWORD code);
// Sets the last error and returns FALSE, for the BOOL functions' failure paths.
inline BOOL Fail(DWORD code) {
  SetError(code);
  return FALSE;
}
// Writes a variable-size result under the size-query rule (null buffer: size only; too small:
// ERROR_MORE_DATA).
BOOL ReturnBytes(const void* src, size_t size, void* dest, DWORD* destSize);

// ---- OpenSSL RAII ----
template <class T, void (*F)(T*)>
struct OsslDeleter {
  void operator()(T* p) const { F(p); }
};
template <class T, void (*F)(T*)>
using OsslPtr = std::unique_ptr<T, OsslDeleter<T, F>>;

using PKeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using PKeyCtxPtr = OsslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtxPtr = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherCtxPtr = OsslPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using X509Ptr = OsslPtr<X509, X509_free>;
inline void FreeX509Stack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using X509StackPtr = OsslPtr<STACK_OF(X509), FreeX509Stack>;

// A key shared between key handles, containers and certificate contexts. A key made by
// ShareKey also keeps the signature contexts made from it (SignatureContext).
using SharedKey = std::shared_ptr<EVP_PKEY>;
SharedKey ShareKey(EVP_PKEY* key);  // takes ownership

// Whether a key is an EC key (ECDSA); every other key pair is taken for RSA.
bool IsEcKey(const EVP_PKEY* key);

// A signature context of a shared key, initialised for signing or for verification and ready
// for EVP_PKEY_sign or EVP_PKEY_verify: PKCS #1 v1.5 for RSA keys, ECDSA for EC keys. Setting
// one up fetches the algorithm from the provider and costs a good part of a public-key
// operation, while a certificate's key verifies every message signed with it: a context is
// taken from the key for one use and handed back to it afterwards. A thread that finds none
// ready sets up its own, so threads never wait for each other's signature operations.
class SignatureContext {
 public:
  enum Operation { opSign = 0, opVerify = 1 };
  SignatureContext(const SharedKey& key, Operation op);
  ~SignatureContext();
  SignatureContext(const SignatureContext&) = delete;
  SignatureContext& operator=(const SignatureContext&) = delete;

  // Null when no context can be set up for the key.
  EVP_PKEY_CTX* Get() const noexcept { return FCtx.get(); }

 private:
  SharedKey FKey;
  Operation FOp;
  PKeyCtxPtr FCtx;
};

// The library's own OpenSSL context: the default provider and, when present, the legacy one
// (RC2, 3DES, RC4 for old PKCS #12 files). Nothing is loaded into the process's default context.
OSSL_LIB_CTX* LibCtx();
// A digest fetched once from LibCtx(), or null.
const EVP_MD* FetchMd(const char* name);
const EVP_CIPHER* FetchCipher(const char* name);

// ---- Handle tables ----
// Handles are numbers that are never reused; one counter serves all tables, so a handle of one
// kind is never valid as another.
uintptr_t NextHandle();

template <class T>
class HandleTable {
 public:
  uintptr_t Add(std::shared_ptr<T> obj) {
    uintptr_t h = NextHandle();
    std::unique_lock lock(FMutex);
    FItems.emplace(h, std::move(obj));
    return h;
  }
  std::shared_ptr<T> Get(uintptr_t h) const {
    std::shared_lock lock(FMutex);
    auto it = FItems.find(h);
    return it == FItems.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> Remove(uintptr_t h) {
    std::unique_lock lock(FMutex);
    auto it = FItems.find(h);
    if (it == FItems.end()) return nullptr;
    auto obj = std::move(it->second);
    FItems.erase(it);
    return obj;
  }

 private:
  mutable std::shared_mutex FMutex;
  std::unordered_map<uintptr_t, std::shared_ptr<T>> FItems;
};

// ---- Providers and key containers ----
// An in-memory key container: one key pair per key spec (exchange or signature); PKCS #12
// import puts RSA keys in the exchange slot and EC keys, which only sign, in the signature slot.
// Containers made by PKCS #12 import live as long as a certificate context or provider context
// refers to them.
struct KeyContainer {
  std::string Name;
  std::mutex Mutex;
  SharedKey Keys[3];  // indexed by AT_KEYEXCHANGE, AT_SIGNATURE
  // Whether KxCapiExportPrivateKeyPkcs8 may hand the keys out (PKCS #12 import: CRYPT_EXPORTABLE).
  bool Exportable = true;
};
std::shared_ptr<KeyContainer> CreateKeyContainer(const std::string& name);  // null if it exists
std::shared_ptr<KeyContainer> FindKeyContainer(const std::string& name);

struct Provider {
  const char* Name = nullptr;  // a name of the provider table (static storage)
  DWORD Type = 0;
  bool VerifyOnly = false;
  std::shared_ptr<KeyContainer> Container;
};
std::shared_ptr<Provider> GetProvider(HCRYPTPROV h);
// A provider context on a container (used for certificates' private keys).
HCRYPTPROV OpenContainerContext(std::shared_ptr<KeyContainer> container);
// Name and type recorded in the key provider information of imported keys.
extern const char* const ImportProviderName;
constexpr DWORD ImportProviderType = PROV_RSA_AES;

// ---- Keys and hashes ----
struct Key {
  std::mutex Mutex;
  std::shared_ptr<Provider> Prov;
  ALG_ID Alg = 0;
  // Key pairs (or their public parts): RSA keys in Rsa, EC keys (CALG_ECDSA) in Ec.
  SharedKey Rsa;
  SharedKey Ec;
  bool HasPrivate = false;
  // AES keys: the secret, the chaining mode, the IV set (12 bytes used in GCM) and the running
  // cipher state (0 idle, 1 encrypting, 2 decrypting, 3 a GCM IV spent by a final encryption).
  Bytes Secret;
  DWORD Mode = CRYPT_MODE_CBC;
  uint8_t Iv[16] = {};
  CipherCtxPtr Cipher;
  int State = 0;
  ~Key();
};
std::shared_ptr<Key> GetKey(HCRYPTKEY h);
HCRYPTKEY AddKeyHandle(std::shared_ptr<Key> key);
// Creates a key handle for an RSA key held by a provider.
HCRYPTKEY AddRsaKeyHandle(std::shared_ptr<Provider> prov, SharedKey key, bool hasPrivate,
                          ALG_ID alg);
// Creates a key handle for an EC key (CALG_ECDSA) held by a provider.
HCRYPTKEY AddEcKeyHandle(std::shared_ptr<Provider> prov, SharedKey key, bool hasPrivate);
// Adds data to a hash object (CryptEncrypt and CryptDecrypt with a hash); 0 or an error code.
DWORD HashAppend(HCRYPTHASH h, const uint8_t* data, size_t len);

// AES-GCM (CRYPT_MODE_GCM) behind CryptEncrypt and CryptDecrypt, with the key locked.
constexpr size_t GcmIvSize = 12;
constexpr size_t GcmTagSize = 16;
constexpr int GcmIvSpent = 3;  // Key::State after a final GCM encryption, until KP_IV is set
BOOL GcmEncrypt(Key& key, HCRYPTHASH hHash, BOOL Final, BYTE* pbData, DWORD* pdwDataLen,
                DWORD dwBufLen);
BOOL GcmDecrypt(Key& key, HCRYPTHASH hHash, BOOL Final, BYTE* pbData, DWORD* pdwDataLen);
// Starts the key's cipher for a direction (1 encrypt, 2 decrypt) unless it runs that way.
bool StartCipher(Key& key, int direction);

// RSA private-key and public-key operations in CryptoAPI byte order helpers.
void ReverseBytes(uint8_t* p, size_t n);
// PKCS #1 v1.5 (or OAEP-SHA1) encryption with the key's public part; result big-endian.
bool RsaEncrypt(EVP_PKEY* key, bool oaep, const uint8_t* in, size_t inLen, Bytes& out);
// Decryption of a big-endian ciphertext; false on any failure.
bool RsaDecrypt(EVP_PKEY* key, bool oaep, const uint8_t* in, size_t inLen, Bytes& out);
size_t RsaSize(EVP_PKEY* key);

// ---- Text ----
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Latin1ToUtf16(const uint8_t* p, size_t n);
size_t WStrLen(LPCWSTR s);
std::string HexUpper(const uint8_t* p, size_t n);

}  // namespace kx::capi
