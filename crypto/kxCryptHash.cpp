// Provider hashes: a hash handle from Init to the next Init or destruction, in a provider context
// kept while the same provider is asked for.
#include <kxsoap/crypto/kxCryptHash.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <algorithm>

namespace kx {

TkxCryptApiHash::~TkxCryptApiHash() { ReleaseHandles(); }

void TkxCryptApiHash::ReleaseHandles() {
  // Failures of the release and destroy calls are not reported.
  if (FHash) kx::CryptDestroyHash(FHash);
  FHash = 0;
  if (FContext) kx::CryptReleaseContext(FContext, 0);
  FContext = 0;
  FProviderName.clear();
}

void TkxCryptApiHash::Init() {
  if (FHash) kx::CryptDestroyHash(FHash);
  FHash = 0;
  std::string csp = GetCSP();
  if (Trim(csp).empty()) csp.clear();
  const DWORD type = GetProviderType();
  // A verify-only context keeps nothing of the hashes made in it, so the one held serves the
  // next computation as well as a new one would, as long as the same provider is asked for.
  if (FContext && (csp != FProviderName || type != FProviderType)) ReleaseHandles();
  if (!FContext) {
    FProviderName = std::move(csp);
    FProviderType = type;
    HCRYPTPROV context = 0;
    if (!kx::CryptAcquireContextA(&context, nullptr, FProviderName.empty() ? nullptr : FProviderName.c_str(), type,
                                  CRYPT_VERIFYCONTEXT)) {
      FProviderName.clear();
      RaiseLastCryptError("CryptAcquireContext");
    }
    FContext = context;
  }
  HCRYPTHASH hash = 0;
  if (!kx::CryptCreateHash(FContext, GetHashAlgorithm(), 0, 0, &hash)) {
    EkxCryptError error = MakeLastCryptError("CryptCreateHash");
    ReleaseHandles();
    throw error;
  }
  FHash = hash;
  DWORD size = 0;
  DWORD length = sizeof size;
  if (!kx::CryptGetHashParam(FHash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &length, 0)) {
    EkxCryptError error = MakeLastCryptError("CryptGetHashParam");
    ReleaseHandles();
    throw error;
  }
  FHashSize = static_cast<int32_t>(size);
}

void TkxCryptApiHash::Update(const void* Buffer, int64_t Index, int64_t Count) {
  if (Index < 0 || Count < 0 || (!Buffer && Count > 0)) {
    Raise(crypt_err::InvalidArgument);
  }
  const BYTE* data = static_cast<const BYTE*>(Buffer) + (Buffer ? Index : 0);
  // The provider takes 32-bit lengths: larger inputs go in pieces.
  constexpr int64_t kPiece = int64_t{1} << 30;
  do {
    DWORD piece = static_cast<DWORD>(std::min(Count, kPiece));
    if (!kx::CryptHashData(FHash, data, piece, 0)) RaiseLastCryptError("CryptHashData");
    data += piece;
    Count -= piece;
  } while (Count > 0);
}

TkxByteArray TkxCryptApiHash::Done() {
  TkxCryptData value(FHashSize);
  DWORD length = static_cast<DWORD>(value.Size());
  if (!kx::CryptGetHashParam(FHash, HP_HASHVAL, value.Memory(), &length, 0)) {
    RaiseLastCryptError("CryptGetHashParam");
  }
  value.Truncate(static_cast<int32_t>(length));
  TkxByteArray digest = value.ToBytes();
  Init();
  return digest;
}

// ---- TkxMd5, TkxSha1

ALG_ID TkxMd5::GetHashAlgorithm() { return CALG_MD5; }
std::string TkxMd5::GetCSP() { return MS_DEF_PROV_A; }
DWORD TkxMd5::GetProviderType() { return PROV_RSA_FULL; }

ALG_ID TkxSha1::GetHashAlgorithm() { return CALG_SHA1; }
std::string TkxSha1::GetCSP() { return MS_DEF_PROV_A; }
DWORD TkxSha1::GetProviderType() { return PROV_RSA_FULL; }

std::string GetMd5HexString(const std::string& Text) {
  if (Text.empty()) return std::string();
  TkxMd5 md5;
  md5.Init();
  md5.Update(Text);
  return LowerCase(BytesToHex(md5.Done()));
}

}  // namespace kx
