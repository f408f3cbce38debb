// Persistent objects and the persistent class registry.
#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <cxxabi.h>

#include <map>
#include <mutex>
#include <typeinfo>

namespace kx {

namespace {

// The last name of a mangled name made only of plain names ("N2kx8TkxClassE" or "8TkxClass"),
// read without demangling; false for any other form (templates, substitutions, ...).
bool PlainMangledName(const char* Mangled, std::string& Name) {
  const char* p = Mangled;
  const bool nested = *p == 'N';
  if (nested) ++p;
  const char* last = nullptr;
  std::size_t lastLength = 0;
  while (*p >= '1' && *p <= '9') {
    std::size_t length = 0;
    while (*p >= '0' && *p <= '9') {
      length = length * 10 + static_cast<std::size_t>(*p - '0');
      if (length > 4096) return false;
      ++p;
    }
    for (std::size_t i = 0; i < length; ++i)
      if (!p[i]) return false;
    last = p;
    lastLength = length;
    p += length;
    if (!nested) break;
  }
  if (!last || (nested ? *p != 'E' || p[1] : *p)) return false;
  Name.assign(last, lastLength);
  return true;
}

}  // namespace

std::string ClassNameOf(const std::type_info& Type) {
  // Most classes are plain names in a namespace: their name is read off the mangled form.
  if (std::string plain; PlainMangledName(Type.name(), plain)) return plain;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : Type.name();
  // Drop namespaces and template arguments: "kx::TTypedCollection<kx::TItem>" ->
  // "TTypedCollection".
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
  Raise(rtl_err::AssignError, source, ClassName());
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
