// Random bytes: one verify-only provider context per call, released on every path.
#include <kxsoap/crypto/kxCryptRandom.h>

#include <kxsoap/crypto/kxCryptAPI.h>

namespace kx {

namespace {

struct TContextRelease {
  HCRYPTPROV Context = 0;
  ~TContextRelease() {
    if (Context) kx::CryptReleaseContext(Context, 0);
  }
};

}  // namespace

void FillRandomBytes(TkxCryptData& Data, int32_t Count, const std::string& ProviderName, int32_t ProviderType) {
  if (Count < 0) Raise(crypt_err::InvalidArgument);
  if (Data.Size() != Count) Data.Allocate(Count);
  const bool byDefault = ProviderName.empty();
  const char* name = byDefault ? MS_DEF_PROV_A : ProviderName.c_str();
  DWORD type = byDefault ? PROV_RSA_FULL : static_cast<DWORD>(ProviderType);
  TContextRelease context;
  if (!kx::CryptAcquireContextA(&context.Context, nullptr, name, type, CRYPT_VERIFYCONTEXT)) {
    RaiseLastCryptError("CryptAcquireContext");
  }
  if (Count > 0 && !kx::CryptGenRandom(context.Context, static_cast<DWORD>(Count), Data.Memory())) {
    RaiseLastCryptError("CryptGenRandom");  // the error is made before the context is released
  }
}

TkxByteArray GenerateRandomBytes(int32_t Count, const std::string& ProviderName, int32_t ProviderType) {
  TkxCryptData data;
  FillRandomBytes(data, Count, ProviderName, ProviderType);
  return data.ToBytes();
}

}  // namespace kx
