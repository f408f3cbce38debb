// Components.
#include <kxsoap/platform/rtl/rtlComponent.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <algorithm>

namespace kx {

TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  FState |= csDestroying;
  for (TComponent* child : FComponents) child->FOwner = nullptr;
  if (FOwner) {
    auto& siblings = FOwner->FComponents;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FState |= csDesigning;
  else
    FState &= ~static_cast<uint32_t>(csDesigning);
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) Raise(rtl_err::ListIndexError, Index);
  return FComponents[static_cast<size_t>(Index)];
}

TComponent* TComponent::FindComponent(const std::string& Name) const {
  if (Name.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    if (SameText(c->FName, Name)) return c;
  }
  return nullptr;
}

void TComponent::EndLoading() {
  if (!IsLoading()) return;
  FState &= ~static_cast<uint32_t>(csLoading);
  Loaded();
}

bool TComponent::BindEvent(TComponent&, const std::string&, const std::string&) { return false; }

void TComponent::Loaded() {}

}  // namespace kx
