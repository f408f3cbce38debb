// Keys: RSA and EC key pairs of containers, the process's exchange key of verify-only contexts,
// SIMPLEBLOB import, AES with CryptoAPI's chaining modes and Final semantics (GCM in
// kxCapiGcm.cpp), public key import.
#include <kxsoap/platform/capi/kxCapiCert.h>
#include <kxsoap/platform/capi/kxCapiDer.h>

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>

namespace kx::capi {

namespace {

constexpr size_t kAesBlock = 16;

HandleTable<Key>& Keys() {
  static auto* table = new HandleTable<Key>;
  return *table;
}

bool IsAes(ALG_ID alg) {
  return alg == CALG_AES_128 || alg == CALG_AES_192 || alg == CALG_AES_256 || alg == CALG_AES;
}

size_t AesKeySize(ALG_ID alg) {
  switch (alg) {
    case CALG_AES_128:
      return 16;
    case CALG_AES_192:
      return 24;
    case CALG_AES_256:
      return 32;
    default:
      return 0;
  }
}

// Key spec (exchange or signature) for an RSA algorithm identifier, 0 for anything else.
DWORD RsaSpec(ALG_ID alg) {
  if (alg == AT_KEYEXCHANGE || alg == CALG_RSA_KEYX) return AT_KEYEXCHANGE;
  if (alg == AT_SIGNATURE || alg == CALG_RSA_SIGN) return AT_SIGNATURE;
  return 0;
}

SharedKey GenerateRsa(unsigned bits) {
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(LibCtx(), "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) != 1 ||
      EVP_PKEY_generate(ctx.get(), &key) != 1) {
    return nullptr;
  }
  return ShareKey(key);
}

// Verify-only contexts share one RSA key per kind and length, generated on first use: making an
// RSA key per call would cost more than the work it serves (wrapping one session key).
SharedKey ProcessKey(DWORD spec, unsigned bits) {
  static std::mutex mutex;
  static auto* cache = new std::map<std::pair<DWORD, unsigned>, SharedKey>;
  std::lock_guard lock(mutex);
  auto& slot = (*cache)[{spec, bits}];
  if (!slot) slot = GenerateRsa(bits);
  return slot;
}

const EVP_CIPHER* AesCipher(const Key& key) {
  const size_t bits = key.Secret.size() * 8;
  const char* mode = key.Mode == CRYPT_MODE_ECB   ? "ECB"
                     : key.Mode == CRYPT_MODE_OFB ? "OFB"
                     : key.Mode == CRYPT_MODE_CFB ? "CFB8"
                     : key.Mode == CRYPT_MODE_GCM ? "GCM"
                                                  : "CBC";
  const std::string name = "AES-" + std::to_string(bits) + "-" + mode;
  return FetchCipher(name.c_str());
}

bool CipherInPlace(Key& key, uint8_t* data, size_t n) {
  int outl = 0;
  if (n == 0) return true;
  return EVP_CipherUpdate(key.Cipher.get(), data, &outl, data, static_cast<int>(n)) == 1 &&
         static_cast<size_t>(outl) == n;
}

BOOL EncryptRsa(Key& key, HCRYPTHASH hHash, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                DWORD dwBufLen) {
  if (dwFlags & ~CRYPT_OAEP) return Fail(NTE_BAD_FLAGS);
  const bool oaep = dwFlags & CRYPT_OAEP;
  const size_t k = RsaSize(key.Rsa.get());
  const size_t n = *pdwDataLen;
  if (n + (oaep ? 42 : 11) > k) return Fail(NTE_BAD_LEN);
  if (!pbData || dwBufLen < k) {
    *pdwDataLen = static_cast<DWORD>(k);
    return pbData ? Fail(ERROR_MORE_DATA) : TRUE;
  }
  if (hHash) {
    if (DWORD err = HashAppend(hHash, pbData, n)) return Fail(err);
  }
  Bytes out;
  if (!RsaEncrypt(key.Rsa.get(), oaep, pbData, n, out) || out.size() != k) return Fail(NTE_BAD_KEY);
  ReverseBytes(out.data(), out.size());
  std::memcpy(pbData, out.data(), k);
  *pdwDataLen = static_cast<DWORD>(k);
  return TRUE;
}

}  // namespace

bool StartCipher(Key& key, int direction) {
  if (key.State == direction) return true;
  if (!key.Cipher) key.Cipher.reset(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* cipher = AesCipher(key);
  if (!key.Cipher || !cipher ||
      EVP_CipherInit_ex2(key.Cipher.get(), cipher, key.Secret.data(),
                         key.Mode == CRYPT_MODE_ECB ? nullptr : key.Iv, direction == 1 ? 1 : 0,
                         nullptr) != 1) {
    key.State = 0;
    return false;
  }
  EVP_CIPHER_CTX_set_padding(key.Cipher.get(), 0);
  key.State = direction;
  return true;
}

Key::~Key() {
  if (!Secret.empty()) OPENSSL_cleanse(Secret.data(), Secret.size());
}

std::shared_ptr<Key> GetKey(HCRYPTKEY h) { return Keys().Get(h); }

HCRYPTKEY AddKeyHandle(std::shared_ptr<Key> key) { return Keys().Add(std::move(key)); }

HCRYPTKEY AddRsaKeyHandle(std::shared_ptr<Provider> prov, SharedKey rsa, bool hasPrivate,
                          ALG_ID alg) {
  auto key = std::make_shared<Key>();
  key->Prov = std::move(prov);
  key->Rsa = std::move(rsa);
  key->HasPrivate = hasPrivate;
  key->Alg = alg;
  return AddKeyHandle(std::move(key));
}

HCRYPTKEY AddEcKeyHandle(std::shared_ptr<Provider> prov, SharedKey ec, bool hasPrivate) {
  auto key = std::make_shared<Key>();
  key->Prov = std::move(prov);
  key->Ec = std::move(ec);
  key->HasPrivate = hasPrivate;
  key->Alg = CALG_ECDSA;
  return AddKeyHandle(std::move(key));
}

size_t RsaSize(EVP_PKEY* key) { return static_cast<size_t>(EVP_PKEY_get_size(key)); }

bool RsaEncrypt(EVP_PKEY* key, bool oaep, const uint8_t* in, size_t inLen, Bytes& out) {
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(LibCtx(), key, nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) !=
          1) {
    return false;
  }
  if (oaep && (EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx.get(), "SHA1", nullptr) != 1 ||
               EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx.get(), "SHA1", nullptr) != 1)) {
    return false;
  }
  size_t len = 0;
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in, inLen) != 1) return false;
  out.resize(len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &len, in, inLen) != 1) return false;
  out.resize(len);
  return true;
}

bool RsaDecrypt(EVP_PKEY* key, bool oaep, const uint8_t* in, size_t inLen, Bytes& out) {
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(LibCtx(), key, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) !=
          1) {
    return false;
  }
  if (oaep && (EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx.get(), "SHA1", nullptr) != 1 ||
               EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx.get(), "SHA1", nullptr) != 1)) {
    return false;
  }
  size_t len = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in, inLen) != 1) return false;
  out.resize(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in, inLen) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  out.resize(len);
  return true;
}

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  auto prov = GetProvider(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (!phUserKey) return Fail(ERROR_INVALID_PARAMETER);
  if (dwKeySpec != AT_KEYEXCHANGE && dwKeySpec != AT_SIGNATURE) return Fail(NTE_BAD_KEY);
  SharedKey pair;
  {
    std::lock_guard lock(prov->Container->Mutex);
    pair = prov->Container->Keys[dwKeySpec];
  }
  if (!pair) return Fail(NTE_NO_KEY);
  if (IsEcKey(pair.get())) {
    *phUserKey = AddEcKeyHandle(prov, std::move(pair), true);
    return TRUE;
  }
  *phUserKey = AddRsaKeyHandle(prov, std::move(pair), true,
                               dwKeySpec == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN);
  return TRUE;
}

KXCAPI_API BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
  auto prov = GetProvider(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
  const unsigned bits = dwFlags >> 16;
  if (const DWORD spec = RsaSpec(Algid)) {
    const unsigned rsaBits = bits ? bits : 1024;
    if (rsaBits < 512 || rsaBits > 16384 || rsaBits % 8) return Fail(NTE_BAD_FLAGS);
    SharedKey rsa = prov->VerifyOnly ? ProcessKey(spec, rsaBits) : GenerateRsa(rsaBits);
    if (!rsa) return Fail(NTE_FAIL);
    {
      std::lock_guard lock(prov->Container->Mutex);
      prov->Container->Keys[spec] = rsa;
    }
    *phKey = AddRsaKeyHandle(prov, std::move(rsa), true,
                             spec == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN);
    return TRUE;
  }
  const size_t size = AesKeySize(Algid);
  if (!size) return Fail(NTE_BAD_ALGID);
  if (bits && bits != size * 8) return Fail(NTE_BAD_FLAGS);
  auto key = std::make_shared<Key>();
  key->Prov = std::move(prov);
  key->Alg = Algid;
  key->Secret.resize(size);
  if (RAND_bytes_ex(LibCtx(), key->Secret.data(), size, 0) != 1) return Fail(NTE_FAIL);
  *phKey = AddKeyHandle(std::move(key));
  return TRUE;
}

KXCAPI_API BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                               HCRYPTKEY hPubKey, DWORD dwFlags, HCRYPTKEY* phKey) {
  auto prov = GetProvider(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (!pbData || !phKey) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags & ~(CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | CRYPT_OAEP)) return Fail(NTE_BAD_FLAGS);
  if (dwDataLen < sizeof(BLOBHEADER) + sizeof(ALG_ID)) return Fail(NTE_BAD_DATA);
  BLOBHEADER header;
  std::memcpy(&header, pbData, sizeof header);
  if (header.bType != SIMPLEBLOB) return Fail(NTE_BAD_TYPE);
  if (header.bVersion != CUR_BLOB_VERSION) return Fail(NTE_BAD_VER);
  if (!IsAes(header.aiKeyAlg)) return Fail(NTE_BAD_ALGID);
  ALG_ID wrapAlg;
  std::memcpy(&wrapAlg, pbData + sizeof header, sizeof wrapAlg);
  if (wrapAlg != CALG_RSA_KEYX) return Fail(NTE_BAD_ALGID);
  auto wrap = GetKey(hPubKey);
  if (!wrap || !wrap->Rsa) return Fail(NTE_BAD_KEY);
  if (!wrap->HasPrivate) return Fail(NTE_NO_KEY);

  const size_t offset = sizeof header + sizeof wrapAlg;
  Bytes wrapped(pbData + offset, pbData + dwDataLen);
  if (wrapped.size() != RsaSize(wrap->Rsa.get())) return Fail(NTE_BAD_DATA);
  ReverseBytes(wrapped.data(), wrapped.size());
  auto key = std::make_shared<Key>();
  if (!RsaDecrypt(wrap->Rsa.get(), dwFlags & CRYPT_OAEP, wrapped.data(), wrapped.size(),
                  key->Secret)) {
    return Fail(NTE_BAD_DATA);
  }
  const size_t n = key->Secret.size();
  const size_t want = AesKeySize(header.aiKeyAlg);
  if (want ? n != want : (n != 16 && n != 24 && n != 32)) return Fail(NTE_BAD_DATA);
  key->Prov = std::move(prov);
  key->Alg = header.aiKeyAlg;
  *phKey = AddKeyHandle(std::move(key));
  return TRUE;
}

KXCAPI_API BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
  auto key = GetKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (!pbData) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(key->Mutex);
  if (key->Rsa || key->Ec) return Fail(NTE_BAD_TYPE);
  switch (dwParam) {
    case KP_IV:
      std::memcpy(key->Iv, pbData, key->Mode == CRYPT_MODE_GCM ? GcmIvSize : kAesBlock);
      key->State = 0;
      return TRUE;
    case KP_MODE: {
      DWORD mode;
      std::memcpy(&mode, pbData, sizeof mode);
      if (mode != CRYPT_MODE_CBC && mode != CRYPT_MODE_ECB && mode != CRYPT_MODE_OFB &&
          mode != CRYPT_MODE_CFB && mode != CRYPT_MODE_GCM) {
        return Fail(NTE_BAD_DATA);
      }
      key->Mode = mode;
      // Only a new IV makes a spent GCM IV usable again.
      if (key->State != GcmIvSpent) key->State = 0;
      return TRUE;
    }
    case KP_PADDING: {
      DWORD padding;
      std::memcpy(&padding, pbData, sizeof padding);
      return padding == PKCS5_PADDING ? TRUE : Fail(NTE_BAD_DATA);
    }
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

KXCAPI_API BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                                 DWORD dwFlags) {
  auto key = GetKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  std::lock_guard lock(key->Mutex);
  // Key pairs give their size in bits: the modulus of RSA keys, the curve order of EC keys
  // (256, 384, 521).
  EVP_PKEY* pair = key->Rsa ? key->Rsa.get() : key->Ec.get();
  const DWORD bits = pair ? static_cast<DWORD>(EVP_PKEY_get_bits(pair))
                          : static_cast<DWORD>(key->Secret.size() * 8);
  DWORD v = 0;
  switch (dwParam) {
    case KP_ALGID:
      v = key->Alg;
      break;
    case KP_KEYLEN:
      v = bits;
      break;
    case KP_BLOCKLEN:
      v = pair ? bits : kAesBlock * 8;
      break;
    case KP_MODE:
      if (pair) return Fail(NTE_BAD_TYPE);
      v = key->Mode;
      break;
    case KP_PADDING:
      v = PKCS5_PADDING;
      break;
    case KP_IV:
      if (pair) return Fail(NTE_BAD_TYPE);
      return ReturnBytes(key->Iv, key->Mode == CRYPT_MODE_GCM ? GcmIvSize : kAesBlock, pbData,
                         pdwDataLen);
    default:
      return Fail(NTE_BAD_TYPE);
  }
  return ReturnBytes(&v, sizeof v, pbData, pdwDataLen);
}

KXCAPI_API BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                             BYTE* pbData, DWORD* pdwDataLen, DWORD dwBufLen) {
  auto key = GetKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(key->Mutex);
  if (key->Ec) return Fail(NTE_BAD_KEY);  // EC keys only sign
  if (key->Rsa) return EncryptRsa(*key, hHash, dwFlags, pbData, pdwDataLen, dwBufLen);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (key->Mode == CRYPT_MODE_GCM)
    return GcmEncrypt(*key, hHash, Final, pbData, pdwDataLen, dwBufLen);
  const size_t n = *pdwDataLen;
  if (!Final && n % kAesBlock) return Fail(NTE_BAD_DATA);
  const size_t total = Final ? (n / kAesBlock + 1) * kAesBlock : n;
  if (total > UINT32_MAX) return Fail(NTE_BAD_LEN);
  if (!pbData || dwBufLen < total) {
    *pdwDataLen = static_cast<DWORD>(total);
    return pbData ? Fail(ERROR_MORE_DATA) : TRUE;
  }
  if (hHash) {
    if (DWORD err = HashAppend(hHash, pbData, n)) return Fail(err);
  }
  if (!StartCipher(*key, 1)) return Fail(NTE_BAD_KEY);
  // PKCS #5 padding on the last piece only; the chaining state then starts again from the IV.
  if (Final) std::memset(pbData + n, static_cast<int>(total - n), total - n);
  if (!CipherInPlace(*key, pbData, total)) {
    key->State = 0;
    return Fail(NTE_FAIL);
  }
  if (Final) key->State = 0;
  *pdwDataLen = static_cast<DWORD>(total);
  return TRUE;
}

KXCAPI_API BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                             BYTE* pbData, DWORD* pdwDataLen) {
  auto key = GetKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(key->Mutex);
  if (key->Rsa || key->Ec) return Fail(NTE_BAD_KEY);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (key->Mode == CRYPT_MODE_GCM) return GcmDecrypt(*key, hHash, Final, pbData, pdwDataLen);
  size_t n = *pdwDataLen;
  if (n % kAesBlock || (Final && n == 0)) return Fail(NTE_BAD_DATA);
  if (n && !pbData) return Fail(ERROR_INVALID_PARAMETER);
  if (!StartCipher(*key, 2)) return Fail(NTE_BAD_KEY);
  if (!CipherInPlace(*key, pbData, n)) {
    key->State = 0;
    return Fail(NTE_FAIL);
  }
  if (Final) {
    key->State = 0;
    const uint8_t pad = pbData[n - 1];
    bool ok = pad >= 1 && pad <= kAesBlock;
    for (size_t i = 0; ok && i < pad; ++i) ok = pbData[n - 1 - i] == pad;
    if (!ok) return Fail(NTE_BAD_DATA);
    n -= pad;
  }
  if (hHash) {
    if (DWORD err = HashAppend(hHash, pbData, n)) return Fail(err);
  }
  *pdwDataLen = static_cast<DWORD>(n);
  return TRUE;
}

KXCAPI_API BOOL CryptDestroyKey(HCRYPTKEY hKey) {
  if (!Keys().Remove(hKey)) return Fail(NTE_BAD_KEY);
  return TRUE;
}

KXCAPI_API BOOL CryptImportPublicKeyInfoEx(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType,
                                           PCERT_PUBLIC_KEY_INFO pInfo, ALG_ID aiKeyAlg,
                                           DWORD /*dwFlags*/, void* /*pvAuxInfo*/,
                                           HCRYPTKEY* phKey) {
  auto prov = GetProvider(hCryptProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (!pInfo || !phKey) return Fail(ERROR_INVALID_PARAMETER);
  if (!(dwCertEncodingType & X509_ASN_ENCODING)) return Fail(E_INVALIDARG);
  const char* oid = pInfo->Algorithm.pszObjId;
  if (oid && std::strcmp(oid, szOID_ECC_PUBLIC_KEY) == 0) {
    if (aiKeyAlg != 0 && aiKeyAlg != CALG_ECDSA) return Fail(NTE_BAD_ALGID);
    SharedKey pub = PublicKeyOf(pInfo);
    if (!pub || !IsEcKey(pub.get())) return Fail(CRYPT_E_ASN1_BADTAG);
    *phKey = AddEcKeyHandle(std::move(prov), std::move(pub), false);
    return TRUE;
  }
  if (!oid || std::strcmp(oid, szOID_RSA_RSA) != 0) return Fail(NTE_BAD_ALGID);
  if (aiKeyAlg == 0) aiKeyAlg = CALG_RSA_KEYX;
  if (aiKeyAlg != CALG_RSA_KEYX && aiKeyAlg != CALG_RSA_SIGN) return Fail(NTE_BAD_ALGID);
  SharedKey pub = PublicKeyOf(pInfo);
  if (!pub) return Fail(CRYPT_E_ASN1_BADTAG);
  *phKey = AddRsaKeyHandle(std::move(prov), std::move(pub), false, aiKeyAlg);
  return TRUE;
}

}  // extern "C"

}  // namespace kx::capi
