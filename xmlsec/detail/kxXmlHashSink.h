// The sink that feeds canonical octets into a digest as they are written, so that a reference's
// digest or SignedInfo's signature needs no whole copy of the octets. Internal to xmlsec/; not
// installed.
#pragma once

#include <kxsoap/crypto/kxCryptOps.h>
#include <kxsoap/xml/kxXmlCanonicalSink.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kx::xmlsecdetail {

// Hashes what it receives with a CryptoAPI algorithm in a verify-only context of the
// configuration's provider. The hash object is made at the first octets (or by Finish), so
// that a failing transform raises before the provider is called, as when the octets were
// collected first.
class THashSink final : public TkxCanonicalSink {
 public:
  THashSink(ALG_ID Algorithm, const TkxXmlSecurityConfig& Config)
      : FAlgorithm(Algorithm),
        FProvider{Config.GetProviderName(), static_cast<DWORD>(Config.ProviderType())} {}

  void Write(const char* Data, std::size_t Size) override {
    Hash().Update(crypt::TBytes(reinterpret_cast<const std::uint8_t*>(Data), Size));
  }
  // The digest value; empty when the provider reports a length of 0.
  TkxByteArray Finish() { return Hash().Finish(); }

 private:
  crypt::THash& Hash() {
    if (!FHash) FHash = std::make_unique<crypt::THash>(FAlgorithm, FProvider);
    return *FHash;
  }
  ALG_ID FAlgorithm;
  crypt::TProviderSpec FProvider;
  std::unique_ptr<crypt::THash> FHash;
};

}  // namespace kx::xmlsecdetail
