// Provider hashes: a hash handle from Init to the next Init or destruction, in a provider context
// kept while the same provider is asked for.
#include <kxsoap/crypto/kxCryptHash.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptOps.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

namespace kx {

TkxCryptApiHash::~TkxCryptApiHash() = default;

void TkxCryptApiHash::ReleaseHandles() {
  FHash.Reset();
  FContext.Reset();
  FProviderName.clear();
}

void TkxCryptApiHash::Init() {
  FHash.Reset();
  std::string csp = GetCSP();
  if (Trim(csp).empty()) csp.clear();
  const DWORD type = GetProviderType();
  // A verify-only context keeps nothing of the hashes made in it, so the one held serves the
  // next computation as well as a new one would, as long as the same provider is asked for.
  if (FContext && (csp != FProviderName || type != FProviderType)) ReleaseHandles();
  if (!FContext) {
    FProviderName = std::move(csp);
    FProviderType = type;
    try {
      FContext =
          crypt::AcquireContext({FProviderName.empty() ? nullptr : FProviderName.c_str(), type});
    } catch (...) {
      FProviderName.clear();
      throw;
    }
  }
  // The error of a failed call is made before the handles are given back.
  try {
    FHash = crypt::CreateHash(FContext.Get(), GetHashAlgorithm());
    FHashSize = static_cast<int32_t>(crypt::HashSize(FHash.Get()));
  } catch (...) {
    ReleaseHandles();
    throw;
  }
}

void TkxCryptApiHash::Update(const void* Buffer, int64_t Index, int64_t Count) {
  if (Index < 0 || Count < 0 || (!Buffer && Count > 0)) {
    Raise(crypt_err::InvalidArgument);
  }
  const BYTE* data = static_cast<const BYTE*>(Buffer) + (Buffer ? Index : 0);
  crypt::HashData(FHash.Get(), {data, static_cast<size_t>(Count)});
}

TkxByteArray TkxCryptApiHash::Done() {
  TkxByteArray digest = crypt::HashValue(FHash.Get(), static_cast<DWORD>(FHashSize));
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
