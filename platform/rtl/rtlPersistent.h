// Persistent objects: copy-assignment with the copy error, class names, persisted properties,
// and the process-wide registry of persistent classes.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kx {

class TFiler;

// An object whose properties can be stored and read back (see rtlFiler.h), and copied with Assign.
class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  // Copies Source into this object. The base asks Source to AssignTo this; when neither side
  // knows the other, raises EConvertError "Cannot assign a <Source class> to a <this class>".
  virtual void Assign(const TPersistent& Source);
  // The class name without namespace qualification, e.g. "TkxTextRequestItem".
  virtual std::string ClassName() const;
  // Declares the persisted properties, in declaration order, to a reading or writing filer.
  virtual void DefineProperties(TFiler& Filer);
  // The object that owns this one in the persisted tree, or nullptr.
  virtual TPersistent* GetOwner() const { return nullptr; }

 protected:
  // Copies this object into Dest; the base raises the copy error.
  virtual void AssignTo(TPersistent& Dest) const;
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

using TPersistentFactory = std::function<std::unique_ptr<TPersistent>()>;

// Registers a persistent class under Name for lookup by FindClass. Registering a name twice keeps
// the first registration. Thread-safe.
void RegisterClass(const std::string& Name, TPersistentFactory Factory);
template <class T>
void RegisterClass() {
  RegisterClass(T().ClassName(),
                [] { return std::unique_ptr<TPersistent>(std::make_unique<T>()); });
}
// Removes a registration (at unit shut-down).
void UnRegisterClass(const std::string& Name);
// The factory registered under Name, or an empty function. Runs pending unit start-ups first.
TPersistentFactory FindClass(const std::string& Name);

// The unqualified class name of an object's dynamic type.
std::string ClassNameOf(const std::type_info& Type);

}  // namespace kx
