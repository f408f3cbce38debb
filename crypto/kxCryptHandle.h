// Owners of crypto provider handles (contexts, hashes, keys): each releases its handle once,
// when it is reset or goes out of scope, so every path out of an operation gives them back.
// Only the handle types are needed here, not the provider's declarations.
#pragma once

#include <kxsoap/crypto/kxCryptTypes.h>

#include <utility>

namespace kx {

// The owner of one provider handle: move-only, the handle released once by TTraits::Free when
// the owner is reset or goes out of scope.
template <class TTraits>
class TkxCryptHandle {
 public:
  using Handle = typename TTraits::Handle;

  TkxCryptHandle() = default;
  explicit TkxCryptHandle(Handle Value) : FHandle(Value) {}
  TkxCryptHandle(const TkxCryptHandle&) = delete;
  TkxCryptHandle& operator=(const TkxCryptHandle&) = delete;
  TkxCryptHandle(TkxCryptHandle&& Other) noexcept
      : FHandle(std::exchange(Other.FHandle, Handle{})) {}
  TkxCryptHandle& operator=(TkxCryptHandle&& Other) noexcept {
    if (this != &Other) Reset(std::exchange(Other.FHandle, Handle{}));
    return *this;
  }
  ~TkxCryptHandle() { Reset(); }

  // Releases the handle held (if any) and holds Value instead.
  void Reset(Handle Value = Handle{}) {
    if (FHandle) TTraits::Free(FHandle);
    FHandle = Value;
  }
  // Where a provider call writes a new handle; the one held before is released first.
  Handle* Out() {
    Reset();
    return &FHandle;
  }
  Handle Get() const { return FHandle; }
  // Hands the handle to the caller, who releases it.
  Handle Release() { return std::exchange(FHandle, Handle{}); }
  explicit operator bool() const { return FHandle != Handle{}; }

 private:
  Handle FHandle{};
};

// Release functions of the three handle kinds; failures of a release are not reported.
struct TkxProviderTraits {
  using Handle = HCRYPTPROV;
  static void Free(Handle Value);  // CryptReleaseContext with flags 0
};
struct TkxHashTraits {
  using Handle = HCRYPTHASH;
  static void Free(Handle Value);  // CryptDestroyHash
};
struct TkxKeyTraits {
  using Handle = HCRYPTKEY;
  static void Free(Handle Value);  // CryptDestroyKey
};

using TkxProviderHandle = TkxCryptHandle<TkxProviderTraits>;
using TkxHashHandle = TkxCryptHandle<TkxHashTraits>;
using TkxKeyHandle = TkxCryptHandle<TkxKeyTraits>;

}  // namespace kx
