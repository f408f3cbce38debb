// Persistent objects and the persistent class registry.
#include "rtlPersistent.h"

#include "rtlExceptions.h"
#include "rtlUnits.h"

#include <cxxabi.h>

#include <map>
#include <mutex>
#include <typeinfo>

namespace kx {

std::string ClassNameOf(const std::type_info& Type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : Type.name();
  // Drop namespaces and template arguments: "kx::TTypedCollection<kx::TItem>" -> "TTypedCollection".
  size_t angle = name.find('<');
  if (angle != std::string::npos) name.erase(angle);
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

std::string TPersistent::ClassName() const { return ClassNameOf(typeid(*this)); }

void TPersistent::Assign(const TPersistent& Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& Dest) const { Dest.AssignError(this); }

void TPersistent::DefineProperties(TFiler&) {}

void TPersistent::AssignError(const TPersistent* Source) const {
  std::string source = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError(FormatMessage(rtlmsg::AssignError, source, ClassName()));
}

namespace {
struct ClassRegistry {
  std::mutex Lock;
  std::map<std::string, TPersistentFactory> Classes;
};
ClassRegistry& Registry() {
  static ClassRegistry registry;  // constructed on first use: no initialization-order hazard
  return registry;
}
}  // namespace

void RegisterClass(const std::string& Name, TPersistentFactory Factory) {
  auto& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Classes.emplace(Name, std::move(Factory));
}

void UnRegisterClass(const std::string& Name) {
  auto& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Classes.erase(Name);
}

TPersistentFactory FindClass(const std::string& Name) {
  InitializeUnits();
  auto& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  auto it = r.Classes.find(Name);
  return it == r.Classes.end() ? TPersistentFactory() : it->second;
}

}  // namespace kx
