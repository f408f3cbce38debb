// The process-wide class registries of the XML security objects. Internal to xmlsec/.
//
// Each registry is an ordered list of class references guarded by its own lock. The accessors
// below first make sure the built-in classes are registered (RegisterSecurityClasses), so a
// lookup never sees an empty registry, and hand out a snapshot so that no lock is held while a
// class's constructor or a caller's code runs.
#pragma once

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

template <class TClass>
class TClassRegistry {
 public:
  void Append(TClass Class) {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.push_back(std::move(Class));
  }
  std::vector<TClass> Snapshot() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FItems;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.clear();
  }

 private:
  mutable std::mutex FLock;
  std::vector<TClass> FItems;
};

// The registries themselves, without the registration check (for RegisterSecurityClasses).
TClassRegistry<TkxXmlTransformClass>& TransformRegistry();
TClassRegistry<TkxXmlSignatureClass>& SignatureRegistry();
TClassRegistry<TkxXmlKeyInfoClass>& KeyInfoRegistry();
TClassRegistry<TkxXmlEncryptedKeyClass>& EncryptedKeyRegistry();
TClassRegistry<TkxXmlEncryptedDataClass>& EncryptedDataRegistry();

// Snapshots after the built-in classes are registered.
std::vector<TkxXmlTransformClass> TransformClasses();
std::vector<TkxXmlSignatureClass> SignatureClasses();
std::vector<TkxXmlKeyInfoClass> KeyInfoClasses();
std::vector<TkxXmlEncryptedKeyClass> EncryptedKeyClasses();
std::vector<TkxXmlEncryptedDataClass> EncryptedDataClasses();

}  // namespace kx::xmlsecdetail
