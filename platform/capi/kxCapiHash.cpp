// Hash objects and RSA PKCS #1 v1.5 signatures in CryptoAPI's byte order (least significant
// byte first).
#include <kxsoap/platform/capi/kxCapiInternal.h>
#include <kxsoap/platform/capi/kxCapiMd2.h>

#include <openssl/rsa.h>

#include <array>
#include <iterator>

namespace kx::capi {

namespace {

struct HashAlgorithm {
  ALG_ID Alg;
  const char* Name;  // OpenSSL's name; null for MD2, which is our own
  size_t Size;
  std::basic_string_view<uint8_t> DigestInfoPrefix;
};

// DER prefixes of PKCS #1 DigestInfo for each digest (RFC 8017, section 9.2, note 1).
constexpr uint8_t kMd2Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                  0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                  0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kSha224Prefix[] = {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1c};
constexpr uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint8_t kSha384Prefix[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
constexpr uint8_t kSha512Prefix[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

constexpr HashAlgorithm kHashes[] = {
    {CALG_MD2, nullptr, 16, {kMd2Prefix, sizeof kMd2Prefix}},
    {CALG_MD5, "MD5", 16, {kMd5Prefix, sizeof kMd5Prefix}},
    {CALG_SHA1, "SHA1", 20, {kSha1Prefix, sizeof kSha1Prefix}},
    {CALG_SHA_224, "SHA224", 28, {kSha224Prefix, sizeof kSha224Prefix}},
    {CALG_SHA_256, "SHA256", 32, {kSha256Prefix, sizeof kSha256Prefix}},
    {CALG_SHA_384, "SHA384", 48, {kSha384Prefix, sizeof kSha384Prefix}},
    {CALG_SHA_512, "SHA512", 64, {kSha512Prefix, sizeof kSha512Prefix}},
};

struct Hash {
  std::mutex Mutex;
  std::shared_ptr<Provider> Prov;
  const HashAlgorithm* Algorithm = nullptr;
  MdCtxPtr Ctx;  // null for MD2
  Md2 Md2State;
  bool Finished = false;  // the value has been taken: no more data
  Bytes Value;
};

// The OpenSSL digest of each entry of kHashes (null for MD2), fetched once: a hash is made for
// every reference digest and signature, and a fetch by name takes a lock and a lookup.
const EVP_MD* DigestOf(const HashAlgorithm& alg) {
  static const auto digests = [] {
    std::array<const EVP_MD*, std::size(kHashes)> mds{};
    for (size_t i = 0; i < mds.size(); ++i) mds[i] = kHashes[i].Name ? FetchMd(kHashes[i].Name) : nullptr;
    return mds;
  }();
  return digests[static_cast<size_t>(&alg - kHashes)];
}

HandleTable<Hash>& Hashes() {
  static auto* table = new HandleTable<Hash>;
  return *table;
}

// Finishes the hash once; later calls give the same value. Caller holds the hash's mutex.
bool Finish(Hash& h) {
  if (h.Finished) return true;
  h.Value.resize(h.Algorithm->Size);
  if (h.Ctx) {
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(h.Ctx.get(), h.Value.data(), &n) != 1) return false;
  } else {
    h.Md2State.Final(h.Value.data());
  }
  h.Finished = true;
  return true;
}

DWORD Append(Hash& h, const uint8_t* data, size_t len) {
  if (h.Finished) return NTE_BAD_HASH_STATE;
  if (len == 0) return 0;
  if (!data) return ERROR_INVALID_PARAMETER;
  if (h.Ctx) {
    if (EVP_DigestUpdate(h.Ctx.get(), data, len) != 1) return NTE_FAIL;
  } else {
    h.Md2State.Update(data, len);
  }
  return 0;
}

// The bytes that PKCS #1 v1.5 signs for the finished hash: DigestInfo, or the bare value.
Bytes SignedBytes(const Hash& h, bool noHashOid) {
  Bytes tbs;
  if (!noHashOid) tbs.assign(h.Algorithm->DigestInfoPrefix.begin(), h.Algorithm->DigestInfoPrefix.end());
  tbs.insert(tbs.end(), h.Value.begin(), h.Value.end());
  return tbs;
}

}  // namespace

DWORD HashAppend(HCRYPTHASH handle, const uint8_t* data, size_t len) {
  auto h = Hashes().Get(handle);
  if (!h) return NTE_BAD_HASH;
  std::lock_guard lock(h->Mutex);
  return Append(*h, data, len);
}

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                                HCRYPTHASH* phHash) {
  auto prov = GetProvider(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (!phHash) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (hKey != 0) return Fail(NTE_BAD_KEY);  // keyed hashes are not offered
  const HashAlgorithm* alg = nullptr;
  for (const auto& a : kHashes) {
    if (a.Alg == Algid) alg = &a;
  }
  if (!alg) return Fail(NTE_BAD_ALGID);
  auto h = std::make_shared<Hash>();
  h->Prov = std::move(prov);
  h->Algorithm = alg;
  if (alg->Name) {
    const EVP_MD* md = DigestOf(*alg);
    h->Ctx.reset(EVP_MD_CTX_new());
    if (!md || !h->Ctx || EVP_DigestInit_ex2(h->Ctx.get(), md, nullptr) != 1) return Fail(NTE_FAIL);
  }
  *phHash = Hashes().Add(std::move(h));
  return TRUE;
}

KXCAPI_API BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                              DWORD dwFlags) {
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (DWORD err = HashAppend(hHash, pbData, dwDataLen)) return Fail(err);
  return TRUE;
}

KXCAPI_API BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                                  DWORD dwFlags) {
  auto h = Hashes().Get(hHash);
  if (!h) return Fail(NTE_BAD_HASH);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  std::lock_guard lock(h->Mutex);
  switch (dwParam) {
    case HP_ALGID: {
      DWORD v = h->Algorithm->Alg;
      return ReturnBytes(&v, sizeof v, pbData, pdwDataLen);
    }
    case HP_HASHSIZE: {
      DWORD v = static_cast<DWORD>(h->Algorithm->Size);
      return ReturnBytes(&v, sizeof v, pbData, pdwDataLen);
    }
    case HP_HASHVAL:
      // A size query leaves the hash open; reading the value finishes it.
      if (!pbData) return ReturnBytes(nullptr, h->Algorithm->Size, nullptr, pdwDataLen);
      if (!pdwDataLen) return Fail(ERROR_INVALID_PARAMETER);
      if (*pdwDataLen < h->Algorithm->Size) return ReturnBytes(nullptr, h->Algorithm->Size, pbData, pdwDataLen);
      if (!Finish(*h)) return Fail(NTE_FAIL);
      return ReturnBytes(h->Value.data(), h->Value.size(), pbData, pdwDataLen);
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

KXCAPI_API BOOL CryptDestroyHash(HCRYPTHASH hHash) {
  if (!Hashes().Remove(hHash)) return Fail(NTE_BAD_HASH);
  return TRUE;
}

KXCAPI_API BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR /*szDescription*/,
                               DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen) {
  auto h = Hashes().Get(hHash);
  if (!h) return Fail(NTE_BAD_HASH);
  if (dwFlags & ~CRYPT_NOHASHOID) return Fail(NTE_BAD_FLAGS);
  if (!pdwSigLen) return Fail(ERROR_INVALID_PARAMETER);
  if (dwKeySpec != AT_KEYEXCHANGE && dwKeySpec != AT_SIGNATURE) return Fail(NTE_BAD_KEY);
  SharedKey key;
  {
    auto& c = *h->Prov->Container;
    std::lock_guard lock(c.Mutex);
    key = c.Keys[dwKeySpec];
  }
  if (!key) return Fail(NTE_NO_KEY);
  const size_t k = RsaSize(key.get());
  if (!pbSignature || *pdwSigLen < k) return ReturnBytes(nullptr, k, pbSignature, pdwSigLen);

  std::lock_guard lock(h->Mutex);
  if (!Finish(*h)) return Fail(NTE_FAIL);
  const Bytes tbs = SignedBytes(*h, dwFlags & CRYPT_NOHASHOID);
  RsaSignatureContext ctx(key, RsaSignatureContext::opSign);
  size_t sigLen = k;
  if (!ctx.Get() || EVP_PKEY_sign(ctx.Get(), pbSignature, &sigLen, tbs.data(), tbs.size()) != 1) {
    return Fail(NTE_BAD_KEY);
  }
  ReverseBytes(pbSignature, sigLen);
  *pdwSigLen = static_cast<DWORD>(sigLen);
  return TRUE;
}

KXCAPI_API BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                                      HCRYPTKEY hPubKey, LPCSTR /*szDescription*/, DWORD dwFlags) {
  auto h = Hashes().Get(hHash);
  if (!h) return Fail(NTE_BAD_HASH);
  auto key = GetKey(hPubKey);
  if (!key || !key->Rsa) return Fail(NTE_BAD_KEY);
  if (dwFlags & ~CRYPT_NOHASHOID) return Fail(NTE_BAD_FLAGS);
  if (!pbSignature && dwSigLen) return Fail(ERROR_INVALID_PARAMETER);
  if (dwSigLen != RsaSize(key->Rsa.get())) return Fail(NTE_BAD_SIGNATURE);
  Bytes sig(pbSignature, pbSignature + dwSigLen);
  ReverseBytes(sig.data(), sig.size());

  std::lock_guard lock(h->Mutex);
  if (!Finish(*h)) return Fail(NTE_FAIL);
  const Bytes tbs = SignedBytes(*h, dwFlags & CRYPT_NOHASHOID);
  RsaSignatureContext ctx(key->Rsa, RsaSignatureContext::opVerify);
  if (!ctx.Get()) return Fail(NTE_BAD_KEY);
  if (EVP_PKEY_verify(ctx.Get(), sig.data(), sig.size(), tbs.data(), tbs.size()) != 1) {
    return Fail(NTE_BAD_SIGNATURE);
  }
  return TRUE;
}

}  // extern "C"

}  // namespace kx::capi
