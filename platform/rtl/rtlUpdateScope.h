// Update brackets held for a scope: BeginUpdate on entry, EndUpdate on every way out, for any
// object with that pair (collections, string lists, request documents and their headers).
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace kx {

// Holds Target's update bracket open from construction until Close or destruction. Close
// raises what EndUpdate raises. The destructor closes a bracket still open; while another
// exception is on its way it cannot raise EndUpdate's in its place, so that one is dropped:
// where EndUpdate may raise (it runs change notifications), use InUpdate.
template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& Target) : FTarget(&Target), FUncaught(std::uncaught_exceptions()) {
    Target.BeginUpdate();
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;
  ~TUpdateScope() noexcept(false) {
    if (!FTarget) return;
    if (std::uncaught_exceptions() == FUncaught) {
      Close();
      return;
    }
    try {
      Close();
    } catch (...) {
    }
  }

  // Ends the bracket once; a second call does nothing.
  void Close() {
    if (T* target = std::exchange(FTarget, nullptr)) target->EndUpdate();
  }

 private:
  T* FTarget;
  int FUncaught;
};

// Runs Body inside Target's update bracket and returns its result. EndUpdate runs when Body
// raises too, and what EndUpdate raises then takes the place of Body's exception, as in a
// catch handler that ends the bracket and raises again.
template <class T, class Body>
auto InUpdate(T& Target, Body&& Run) -> std::invoke_result_t<Body&> {
  TUpdateScope<T> scope(Target);
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      Run();
      scope.Close();
    } else {
      std::invoke_result_t<Body&> result = Run();
      scope.Close();
      return result;
    }
  } catch (...) {
    scope.Close();  // nothing when it was EndUpdate that raised
    throw;
  }
}

}  // namespace kx
