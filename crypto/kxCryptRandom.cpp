// Random bytes: one verify-only provider context per call, released on every path.
#include <kxsoap/crypto/kxCryptRandom.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptOps.h>

#include <cstring>

namespace kx {

void FillRandomBytes(TkxCryptData& Data, int32_t Count, const std::string& ProviderName,
                     int32_t ProviderType) {
  if (Count < 0) Raise(crypt_err::InvalidArgument);
  if (Data.Size() != Count) Data.Allocate(Count);
  const bool byDefault = ProviderName.empty();
  const crypt::TProviderSpec provider{byDefault ? MS_DEF_PROV_A : ProviderName.c_str(),
                                      byDefault ? PROV_RSA_FULL : static_cast<DWORD>(ProviderType)};
  const TkxByteArray random = crypt::Random(static_cast<size_t>(Count), provider);
  if (Count > 0) std::memcpy(Data.Memory(), random.data(), random.size());
}

TkxByteArray GenerateRandomBytes(int32_t Count, const std::string& ProviderName,
                                 int32_t ProviderType) {
  TkxCryptData data;
  FillRandomBytes(data, Count, ProviderName, ProviderType);
  return data.ToBytes();
}

}  // namespace kx
