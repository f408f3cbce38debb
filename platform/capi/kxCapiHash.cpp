// Hash objects and signatures of their values: RSA PKCS #1 v1.5 and PSS in CryptoAPI's byte
// order (least significant byte first), ECDSA as r || s, big-endian.
#include <kxsoap/platform/capi/kxCapiInternal.h>
#include <kxsoap/platform/capi/kxCapiMd2.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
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
    for (size_t i = 0; i < mds.size(); ++i)
      mds[i] = kHashes[i].Name ? FetchMd(kHashes[i].Name) : nullptr;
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
  if (!noHashOid)
    tbs.assign(h.Algorithm->DigestInfoPrefix.begin(), h.Algorithm->DigestInfoPrefix.end());
  tbs.insert(tbs.end(), h.Value.begin(), h.Value.end());
  return tbs;
}

// ---- RSASSA-PSS ----

const HashAlgorithm* FindHash(ALG_ID alg) {
  for (const auto& a : kHashes) {
    if (a.Alg == alg) return &a;
  }
  return nullptr;
}

// PSS parameters resolved for a hash: its digest, the mask generation digest and the salt length.
struct PssChoice {
  const EVP_MD* Md = nullptr;
  const EVP_MD* Mgf = nullptr;
  size_t Salt = 0;
};

// 0 or an error code. Null params: MGF1 with the hash itself and a salt as long as its value.
DWORD ResolvePss(const HashAlgorithm& alg, const KX_PSS_PARAMS* params, PssChoice& out) {
  const HashAlgorithm* mgf = &alg;
  out.Salt = alg.Size;
  if (params) {
    if (params->dwTrailerField != 1) return NTE_BAD_DATA;
    if (params->aiMgfHash != 0) mgf = FindHash(params->aiMgfHash);
    out.Salt = params->cbSalt;
  }
  // MD2 is not an OpenSSL digest, so it has no PSS encoding here.
  if (!alg.Name || !mgf || !mgf->Name) return NTE_BAD_ALGID;
  out.Md = DigestOf(alg);
  out.Mgf = DigestOf(*mgf);
  return out.Md && out.Mgf ? 0 : NTE_FAIL;
}

// Whether the encoded message of a key of that many bits holds the hash, the salt and the two
// fixed bytes (EMSA-PSS: emLen >= hLen + sLen + 2, emLen the bytes of modBits - 1 bits).
bool PssFits(EVP_PKEY* key, size_t hashSize, size_t salt) {
  const int bits = EVP_PKEY_get_bits(key);
  if (bits < 2) return false;
  const size_t emLen = (static_cast<size_t>(bits) - 1 + 7) / 8;
  return salt <= emLen && emLen >= hashSize + salt + 2;
}

// A PSS context: made for each use, as PSS parameters differ from call to call.
PKeyCtxPtr PssContext(EVP_PKEY* key, SignatureContext::Operation op, const PssChoice& pss) {
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(LibCtx(), key, nullptr));
  const bool ready = ctx &&
                     (op == SignatureContext::opSign ? EVP_PKEY_sign_init(ctx.get())
                                                     : EVP_PKEY_verify_init(ctx.get())) == 1 &&
                     EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) == 1 &&
                     EVP_PKEY_CTX_set_signature_md(ctx.get(), pss.Md) == 1 &&
                     EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), pss.Mgf) == 1 &&
                     EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), static_cast<int>(pss.Salt)) == 1;
  return ready ? std::move(ctx) : nullptr;
}

// ---- ECDSA: r || s, each big-endian in the byte length of the curve order ----

using EcdsaSigPtr = OsslPtr<ECDSA_SIG, ECDSA_SIG_free>;
using BigNumPtr = OsslPtr<BIGNUM, BN_free>;

size_t EcdsaSize(EVP_PKEY* key) {
  const int bits = EVP_PKEY_get_bits(key);  // the bits of the curve order
  return bits > 0 ? 2 * ((static_cast<size_t>(bits) + 7) / 8) : 0;
}

// Signs a hash value into out (EcdsaSize bytes); false on any failure.
bool EcdsaSign(const SharedKey& key, const Bytes& value, uint8_t* out) {
  const size_t n = EcdsaSize(key.get()) / 2;
  SignatureContext ctx(key, SignatureContext::opSign);
  size_t derLen = 0;
  if (n == 0 || !ctx.Get() ||
      EVP_PKEY_sign(ctx.Get(), nullptr, &derLen, value.data(), value.size()) != 1)
    return false;
  Bytes der(derLen);
  if (EVP_PKEY_sign(ctx.Get(), der.data(), &derLen, value.data(), value.size()) != 1) return false;
  const unsigned char* q = der.data();
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &q, static_cast<long>(derLen)));
  if (!sig) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  const int len = static_cast<int>(n);
  return BN_bn2binpad(r, out, len) == len && BN_bn2binpad(s, out + n, len) == len;
}

// Verifies r || s (already checked to be EcdsaSize bytes) over a hash value.
bool EcdsaVerify(const SharedKey& key, const uint8_t* sig, size_t sigLen, const Bytes& value) {
  const size_t n = sigLen / 2;
  EcdsaSigPtr der(ECDSA_SIG_new());
  BigNumPtr r(BN_bin2bn(sig, static_cast<int>(n), nullptr));
  BigNumPtr s(BN_bin2bn(sig + n, static_cast<int>(n), nullptr));
  if (!der || !r || !s || ECDSA_SIG_set0(der.get(), r.get(), s.get()) != 1) return false;
  r.release();  // owned by der now
  s.release();
  unsigned char* encoded = nullptr;
  const int encodedLen = i2d_ECDSA_SIG(der.get(), &encoded);
  if (encodedLen <= 0) return false;
  const Bytes bytes(encoded, encoded + encodedLen);
  OPENSSL_free(encoded);
  SignatureContext ctx(key, SignatureContext::opVerify);
  return ctx.Get() &&
         EVP_PKEY_verify(ctx.Get(), bytes.data(), bytes.size(), value.data(), value.size()) == 1;
}

// The key of a container's key spec, or null.
SharedKey ContainerKey(const Provider& prov, DWORD spec) {
  auto& c = *prov.Container;
  std::lock_guard lock(c.Mutex);
  return c.Keys[spec];
}

// CryptSignHashA and KxCapiSignHashPss: for RSA keys PKCS #1 v1.5, or PSS with the given
// parameters (null: the defaults); for EC keys ECDSA, which takes no PSS.
BOOL SignHash(HCRYPTHASH hHash, DWORD dwKeySpec, bool noHashOid, bool pss,
              const KX_PSS_PARAMS* params, BYTE* pbSignature, DWORD* pdwSigLen) {
  auto h = Hashes().Get(hHash);
  if (!h) return Fail(NTE_BAD_HASH);
  if (!pdwSigLen) return Fail(ERROR_INVALID_PARAMETER);
  if (dwKeySpec != AT_KEYEXCHANGE && dwKeySpec != AT_SIGNATURE) return Fail(NTE_BAD_KEY);
  SharedKey key = ContainerKey(*h->Prov, dwKeySpec);
  if (!key) return Fail(NTE_NO_KEY);
  const bool ec = IsEcKey(key.get());
  if (ec && pss) return Fail(NTE_BAD_FLAGS);
  PssChoice chosen;
  if (pss) {
    if (DWORD err = ResolvePss(*h->Algorithm, params, chosen)) return Fail(err);
    if (!PssFits(key.get(), h->Algorithm->Size, chosen.Salt)) return Fail(NTE_BAD_LEN);
  }
  const size_t k = ec ? EcdsaSize(key.get()) : RsaSize(key.get());
  if (k == 0) return Fail(NTE_BAD_KEY);
  if (!pbSignature || *pdwSigLen < k) return ReturnBytes(nullptr, k, pbSignature, pdwSigLen);

  std::lock_guard lock(h->Mutex);
  if (!Finish(*h)) return Fail(NTE_FAIL);
  if (ec) {
    if (!EcdsaSign(key, h->Value, pbSignature)) return Fail(NTE_BAD_KEY);
    *pdwSigLen = static_cast<DWORD>(k);
    return TRUE;
  }
  size_t sigLen = k;
  if (pss) {
    PKeyCtxPtr ctx = PssContext(key.get(), SignatureContext::opSign, chosen);
    if (!ctx ||
        EVP_PKEY_sign(ctx.get(), pbSignature, &sigLen, h->Value.data(), h->Value.size()) != 1) {
      return Fail(NTE_BAD_KEY);
    }
  } else {
    const Bytes tbs = SignedBytes(*h, noHashOid);
    SignatureContext ctx(key, SignatureContext::opSign);
    if (!ctx.Get() || EVP_PKEY_sign(ctx.Get(), pbSignature, &sigLen, tbs.data(), tbs.size()) != 1) {
      return Fail(NTE_BAD_KEY);
    }
  }
  ReverseBytes(pbSignature, sigLen);
  *pdwSigLen = static_cast<DWORD>(sigLen);
  return TRUE;
}

// CryptVerifySignatureA and KxCapiVerifySignaturePss, the reverse of SignHash.
BOOL VerifyHash(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                bool noHashOid, bool pss, const KX_PSS_PARAMS* params) {
  auto h = Hashes().Get(hHash);
  if (!h) return Fail(NTE_BAD_HASH);
  auto key = GetKey(hPubKey);
  if (!key || (!key->Rsa && !key->Ec)) return Fail(NTE_BAD_KEY);
  if (key->Ec && pss) return Fail(NTE_BAD_FLAGS);
  if (!pbSignature && dwSigLen) return Fail(ERROR_INVALID_PARAMETER);
  PssChoice chosen;
  if (pss) {
    if (DWORD err = ResolvePss(*h->Algorithm, params, chosen)) return Fail(err);
  }
  if (key->Ec) {
    if (dwSigLen == 0 || dwSigLen != EcdsaSize(key->Ec.get())) return Fail(NTE_BAD_SIGNATURE);
    std::lock_guard lock(h->Mutex);
    if (!Finish(*h)) return Fail(NTE_FAIL);
    return EcdsaVerify(key->Ec, pbSignature, dwSigLen, h->Value) ? TRUE : Fail(NTE_BAD_SIGNATURE);
  }
  if (dwSigLen != RsaSize(key->Rsa.get())) return Fail(NTE_BAD_SIGNATURE);
  Bytes sig(pbSignature, pbSignature + dwSigLen);
  ReverseBytes(sig.data(), sig.size());

  std::lock_guard lock(h->Mutex);
  if (!Finish(*h)) return Fail(NTE_FAIL);
  if (pss) {
    if (!PssFits(key->Rsa.get(), h->Algorithm->Size, chosen.Salt)) return Fail(NTE_BAD_SIGNATURE);
    PKeyCtxPtr ctx = PssContext(key->Rsa.get(), SignatureContext::opVerify, chosen);
    if (!ctx) return Fail(NTE_BAD_KEY);
    return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), h->Value.data(), h->Value.size()) == 1
               ? TRUE
               : Fail(NTE_BAD_SIGNATURE);
  }
  const Bytes tbs = SignedBytes(*h, noHashOid);
  SignatureContext ctx(key->Rsa, SignatureContext::opVerify);
  if (!ctx.Get()) return Fail(NTE_BAD_KEY);
  if (EVP_PKEY_verify(ctx.Get(), sig.data(), sig.size(), tbs.data(), tbs.size()) != 1) {
    return Fail(NTE_BAD_SIGNATURE);
  }
  return TRUE;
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
      if (*pdwDataLen < h->Algorithm->Size)
        return ReturnBytes(nullptr, h->Algorithm->Size, pbData, pdwDataLen);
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
  if ((dwFlags & ~(CRYPT_NOHASHOID | CRYPT_KX_PSS_PADDING)) ||
      dwFlags == (CRYPT_NOHASHOID | CRYPT_KX_PSS_PADDING)) {
    if (!Hashes().Get(hHash)) return Fail(NTE_BAD_HASH);
    return Fail(NTE_BAD_FLAGS);
  }
  return SignHash(hHash, dwKeySpec, dwFlags & CRYPT_NOHASHOID, dwFlags & CRYPT_KX_PSS_PADDING,
                  nullptr, pbSignature, pdwSigLen);
}

KXCAPI_API BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                                      HCRYPTKEY hPubKey, LPCSTR /*szDescription*/, DWORD dwFlags) {
  if ((dwFlags & ~(CRYPT_NOHASHOID | CRYPT_KX_PSS_PADDING)) ||
      dwFlags == (CRYPT_NOHASHOID | CRYPT_KX_PSS_PADDING)) {
    if (!Hashes().Get(hHash)) return Fail(NTE_BAD_HASH);
    auto key = GetKey(hPubKey);
    if (!key || (!key->Rsa && !key->Ec)) return Fail(NTE_BAD_KEY);
    return Fail(NTE_BAD_FLAGS);
  }
  return VerifyHash(hHash, pbSignature, dwSigLen, hPubKey, dwFlags & CRYPT_NOHASHOID,
                    dwFlags & CRYPT_KX_PSS_PADDING, nullptr);
}

KXCAPI_API BOOL KxCapiSignHashPss(HCRYPTHASH hHash, DWORD dwKeySpec, const KX_PSS_PARAMS* pParams,
                                  DWORD dwFlags, BYTE* pbSignature, DWORD* pdwSigLen) {
  if (!Hashes().Get(hHash)) return Fail(NTE_BAD_HASH);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  return SignHash(hHash, dwKeySpec, false, true, pParams, pbSignature, pdwSigLen);
}

KXCAPI_API BOOL KxCapiVerifySignaturePss(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen,
                                         HCRYPTKEY hPubKey, const KX_PSS_PARAMS* pParams,
                                         DWORD dwFlags) {
  if (!Hashes().Get(hHash)) return Fail(NTE_BAD_HASH);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  return VerifyHash(hHash, pbSignature, dwSigLen, hPubKey, false, true, pParams);
}

}  // extern "C"

}  // namespace kx::capi
