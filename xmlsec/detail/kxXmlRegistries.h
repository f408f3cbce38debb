// The process-wide class registries of the XML security objects. Internal to xmlsec/.
//
// Each registry is an ordered list of class references guarded by its own lock. The accessors
// below first make sure the built-in classes are registered (RegisterSecurityClasses), so a
// lookup never sees an empty registry, and hand out a snapshot so that no lock is held while a
// class's constructor or a caller's code runs.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kx {
struct TkxXmlTransformClass;
struct TkxXmlSignatureClass;
struct TkxXmlKeyInfoClass;
struct TkxXmlEncryptedKeyClass;
struct TkxXmlEncryptedDataClass;
}  // namespace kx

namespace kx::xmlsecdetail {

// The classes of a registry at one moment, in registration order. Lookups run on every read
// transform, key info and signature, so a snapshot shares the registry's list instead of
// copying it; a registration gives the registry a new list and leaves snapshots as they are.
template <class TClass>
class TClassSnapshot {
 public:
  explicit TClassSnapshot(std::shared_ptr<const std::vector<TClass>> Items)
      : FItems(std::move(Items)) {}
  typename std::vector<TClass>::const_iterator begin() const { return FItems->begin(); }
  typename std::vector<TClass>::const_iterator end() const { return FItems->end(); }
  // A copy of the list, for callers that keep it.
  operator std::vector<TClass>() const { return *FItems; }

 private:
  std::shared_ptr<const std::vector<TClass>> FItems;  // never null
};

template <class TClass>
class TClassRegistry {
 public:
  void Append(TClass Class) {
    std::lock_guard<std::mutex> guard(FLock);
    auto items = std::make_shared<std::vector<TClass>>(*FItems);
    items->push_back(std::move(Class));
    FItems = std::move(items);
  }
  TClassSnapshot<TClass> Snapshot() const {
    std::lock_guard<std::mutex> guard(FLock);
    return TClassSnapshot<TClass>(FItems);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FItems = std::make_shared<const std::vector<TClass>>();
  }

 private:
  mutable std::mutex FLock;
  std::shared_ptr<const std::vector<TClass>> FItems = std::make_shared<const std::vector<TClass>>();
};

// The registries themselves, without the registration check (for RegisterSecurityClasses).
TClassRegistry<TkxXmlTransformClass>& TransformRegistry();
TClassRegistry<TkxXmlSignatureClass>& SignatureRegistry();
TClassRegistry<TkxXmlKeyInfoClass>& KeyInfoRegistry();
TClassRegistry<TkxXmlEncryptedKeyClass>& EncryptedKeyRegistry();
TClassRegistry<TkxXmlEncryptedDataClass>& EncryptedDataRegistry();

// Snapshots after the built-in classes are registered.
TClassSnapshot<TkxXmlTransformClass> TransformClasses();
TClassSnapshot<TkxXmlSignatureClass> SignatureClasses();
TClassSnapshot<TkxXmlKeyInfoClass> KeyInfoClasses();
TClassSnapshot<TkxXmlEncryptedKeyClass> EncryptedKeyClasses();
TClassSnapshot<TkxXmlEncryptedDataClass> EncryptedDataClasses();

}  // namespace kx::xmlsecdetail
