// Incremental MD5 and SHA-1 digests through the crypto provider, and the MD5 hex helper.
#pragma once

#include <kxsoap/crypto/kxConfig.h>
#include <kxsoap/crypto/kxCryptHandle.h>
#include <kxsoap/crypto/kxCryptTypes.h>
#include <kxsoap/text/kxUtils.h>

#include <cstdint>
#include <string>

namespace kx {

// An incremental hash: Init, any number of Update calls, Done. Done returns the digest and
// leaves the object ready for the next computation, as after Init.
class TkxHash : public TkxConfigObject {
 public:
  // Starts a new computation (releasing an earlier one).
  virtual void Init() = 0;
  // The digest length in bytes; valid after Init.
  virtual int32_t GetHashSize() = 0;
  // Adds Count bytes of Buffer from Index.
  virtual void Update(const void* Buffer, int64_t Index, int64_t Count) = 0;
  virtual TkxByteArray Done() = 0;

  // Whole buffers.
  void Update(const TkxByteArray& Bytes) {
    Update(Bytes.data(), 0, static_cast<int64_t>(Bytes.size()));
  }
  void Update(const std::string& Bytes) {
    Update(Bytes.data(), 0, static_cast<int64_t>(Bytes.size()));
  }
};

// A hash computed by the crypto provider in a verify-only context, which the object keeps from
// one computation to the next while GetCSP and GetProviderType stay the same. Each failing
// provider call raises EkxCryptError; Update or Done before the first Init fail that way too.
// A failed Init leaves the object without handles; a failed Done keeps the computation.
class TkxCryptApiHash : public TkxHash {
 public:
  ~TkxCryptApiHash() override;

  void Init() override;
  int32_t GetHashSize() override { return FHashSize; }
  // Raises EkxCryptError "Invalid argument" (-7) for a negative index or count.
  void Update(const void* Buffer, int64_t Index, int64_t Count) override;
  using TkxHash::Update;
  TkxByteArray Done() override;

  // The provider's algorithm identifier, provider name (blank: the type's default provider) and
  // provider type.
  virtual ALG_ID GetHashAlgorithm() = 0;
  virtual std::string GetCSP() = 0;
  virtual DWORD GetProviderType() = 0;

 private:
  void ReleaseHandles();

  TkxProviderHandle FContext;
  TkxHashHandle FHash;
  int32_t FHashSize = 0;
  std::string FProviderName;  // the cached copy of GetCSP; empty: none passed
  DWORD FProviderType = 0;    // the type FContext was acquired with
};

// MD5 (16 bytes) with the base provider.
class TkxMd5 : public TkxCryptApiHash {
 public:
  ALG_ID GetHashAlgorithm() override;
  std::string GetCSP() override;
  DWORD GetProviderType() override;
};

// SHA-1 (20 bytes) with the base provider.
class TkxSha1 : public TkxCryptApiHash {
 public:
  ALG_ID GetHashAlgorithm() override;
  std::string GetCSP() override;
  DWORD GetProviderType() override;
};

// MD5 of the text's bytes as 32 lower-case hex digits; an empty text gives an empty result.
std::string GetMd5HexString(const std::string& Text);

}  // namespace kx
