// The class registries of the XML security unit and their one-time registration.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/xmlsec/detail/kxXmlRegistries.h>

#include <atomic>
#include <mutex>

namespace kx {

namespace xmlsecdetail {

// Never destroyed: the unit's shut-down empties them, and code that runs after it (exit
// handlers, static destructors) still finds valid, empty registries.
TClassRegistry<TkxXmlTransformClass>& TransformRegistry() {
  static auto* registry = new TClassRegistry<TkxXmlTransformClass>;
  return *registry;
}
TClassRegistry<TkxXmlSignatureClass>& SignatureRegistry() {
  static auto* registry = new TClassRegistry<TkxXmlSignatureClass>;
  return *registry;
}
TClassRegistry<TkxXmlKeyInfoClass>& KeyInfoRegistry() {
  static auto* registry = new TClassRegistry<TkxXmlKeyInfoClass>;
  return *registry;
}
TClassRegistry<TkxXmlEncryptedKeyClass>& EncryptedKeyRegistry() {
  static auto* registry = new TClassRegistry<TkxXmlEncryptedKeyClass>;
  return *registry;
}
TClassRegistry<TkxXmlEncryptedDataClass>& EncryptedDataRegistry() {
  static auto* registry = new TClassRegistry<TkxXmlEncryptedDataClass>;
  return *registry;
}

TClassSnapshot<TkxXmlTransformClass> TransformClasses() {
  RegisterSecurityClasses();
  return TransformRegistry().Snapshot();
}
TClassSnapshot<TkxXmlSignatureClass> SignatureClasses() {
  RegisterSecurityClasses();
  return SignatureRegistry().Snapshot();
}
TClassSnapshot<TkxXmlKeyInfoClass> KeyInfoClasses() {
  RegisterSecurityClasses();
  return KeyInfoRegistry().Snapshot();
}
TClassSnapshot<TkxXmlEncryptedKeyClass> EncryptedKeyClasses() {
  RegisterSecurityClasses();
  return EncryptedKeyRegistry().Snapshot();
}
TClassSnapshot<TkxXmlEncryptedDataClass> EncryptedDataClasses() {
  RegisterSecurityClasses();
  return EncryptedDataRegistry().Snapshot();
}

}  // namespace xmlsecdetail

namespace {

// The registration lock (constant-initialized, so it exists before any code of the process
// runs) and the done flag it guards.
std::mutex RegistrationLock;
std::atomic<bool> Registered{false};

void RegisterPersistentClasses() {
  RegisterClass<TkxXmlTransformInfo>();
  RegisterClass<TkxXmlSignReference>();
  RegisterClass<TkxXmlEncryptReference>();
}

// Unit shut-down: the registries are emptied; a later RegisterSecurityClasses fills them again.
void Shutdown() {
  std::lock_guard<std::mutex> guard(RegistrationLock);
  using namespace xmlsecdetail;
  KeyInfoRegistry().Clear();
  EncryptedKeyRegistry().Clear();
  EncryptedDataRegistry().Clear();
  SignatureRegistry().Clear();
  TransformRegistry().Clear();
  Registered.store(false, std::memory_order_release);
  UnRegisterClass("TkxXmlTransformInfo");
  UnRegisterClass("TkxXmlSignReference");
  UnRegisterClass("TkxXmlEncryptReference");
}

TUnitRegistration Unit("kxSoapSecurity", {"kxCryptAPI", "kxCryptExt"}, &RegisterPersistentClasses,
                       &Shutdown);

}  // namespace

void RegisterSecurityClasses() {
  if (Registered.load(std::memory_order_acquire)) return;
  InitializeUnits();
  std::lock_guard<std::mutex> guard(RegistrationLock);
  if (Registered.load(std::memory_order_relaxed)) return;
  using namespace xmlsecdetail;
  KeyInfoRegistry().Append(KeyInfoClassOf<TkxXmlSKIKeyInfo>());
  KeyInfoRegistry().Append(KeyInfoClassOf<TkxXmlX509CertificateKeyInfo>());
  KeyInfoRegistry().Append(KeyInfoClassOf<TkxXmlX509KeyInfo>());
  KeyInfoRegistry().Append(KeyInfoClassOf<TkxXmlThumbprintKeyInfo>());
  KeyInfoRegistry().Append(KeyInfoClassOf<TkxXmlEncryptedKeyInfo>());
  KeyInfoRegistry().Append(KeyInfoClassOf<TkxXmlX509DataKeyInfo>());
  EncryptedKeyRegistry().Append(EncryptedKeyClassOf<TkxXmlEncryptedKeyRSA>());
  EncryptedDataRegistry().Append(EncryptedDataClassOf<TkxXmlEncryptedDataAES>());
  SignatureRegistry().Append(SignatureClassOf<TkxXmlSignatureRSA>());
  SignatureRegistry().Append(SignatureClassOf<TkxXmlSignatureECDSA>());
  TransformRegistry().Append(TransformClassOf<TkxXmlTransformC14nExcl>());
  Registered.store(true, std::memory_order_release);
}

}  // namespace kx
