// Random bytes from the crypto provider's generator.
#pragma once

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/text/kxUtils.h>

#include <cstdint>
#include <string>

namespace kx {

// Count random bytes. An empty provider name means the base provider
// ("Microsoft Base Cryptographic Provider v1.0", type 1) whatever ProviderType says. Raises
// EkxCryptError through "CryptAcquireContext" or "CryptGenRandom", and "Invalid argument" (-7)
// for a negative count.
TkxByteArray GenerateRandomBytes(int32_t Count, const std::string& ProviderName,
                                 int32_t ProviderType);
// Resizes Data to Count bytes when its size differs, then fills it.
void FillRandomBytes(TkxCryptData& Data, int32_t Count, const std::string& ProviderName,
                     int32_t ProviderType);

}  // namespace kx
