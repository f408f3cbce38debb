// Owners of crypto provider handles for the XML security objects: each releases its handle when
// it goes out of scope, so every path out of an operation (errors included) gives them back.
// Internal to xmlsec/; not installed.
#pragma once

#include <kxsoap/crypto/kxCryptAPI.h>

namespace kx::xmlsecdetail {

// A provider context (CryptReleaseContext with flags 0).
class TProviderHandle {
 public:
  TProviderHandle() = default;
  TProviderHandle(const TProviderHandle&) = delete;
  TProviderHandle& operator=(const TProviderHandle&) = delete;
  ~TProviderHandle() {
    if (FHandle) kx::CryptReleaseContext(FHandle, 0);
  }
  HCRYPTPROV* Out() { return &FHandle; }
  HCRYPTPROV Get() const { return FHandle; }

 private:
  HCRYPTPROV FHandle = 0;
};

// A hash object (CryptDestroyHash).
class THashHandle {
 public:
  THashHandle() = default;
  THashHandle(const THashHandle&) = delete;
  THashHandle& operator=(const THashHandle&) = delete;
  ~THashHandle() {
    if (FHandle) kx::CryptDestroyHash(FHandle);
  }
  HCRYPTHASH* Out() { return &FHandle; }
  HCRYPTHASH Get() const { return FHandle; }

 private:
  HCRYPTHASH FHandle = 0;
};

// A key (CryptDestroyKey).
class TKeyHandle {
 public:
  TKeyHandle() = default;
  TKeyHandle(const TKeyHandle&) = delete;
  TKeyHandle& operator=(const TKeyHandle&) = delete;
  ~TKeyHandle() { Reset(); }
  void Reset() {
    if (FHandle) kx::CryptDestroyKey(FHandle);
    FHandle = 0;
  }
  HCRYPTKEY* Out() { return &FHandle; }
  HCRYPTKEY Get() const { return FHandle; }
  // Hands the key to the caller, who destroys it.
  HCRYPTKEY Release() {
    HCRYPTKEY h = FHandle;
    FHandle = 0;
    return h;
  }

 private:
  HCRYPTKEY FHandle = 0;
};

}  // namespace kx::xmlsecdetail
