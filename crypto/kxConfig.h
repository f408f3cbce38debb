// Root type of objects made from a class reference (hash objects and the like).
#pragma once

#include <functional>
#include <memory>

namespace kx {

// An object whose set-up lives in the constructor of its most derived class, so that code
// holding only a class reference (a factory) gets a fully set-up object of that class.
class TkxConfigObject {
 public:
  TkxConfigObject() = default;
  TkxConfigObject(const TkxConfigObject&) = delete;
  TkxConfigObject& operator=(const TkxConfigObject&) = delete;
  virtual ~TkxConfigObject();
};

// A class reference: makes a new object of one TkxConfigObject subclass.
using TkxConfigClass = std::function<std::unique_ptr<TkxConfigObject>()>;

// The class reference of T.
template <class T>
TkxConfigClass ConfigClassOf() {
  return [] { return std::unique_ptr<TkxConfigObject>(std::make_unique<T>()); };
}

}  // namespace kx
