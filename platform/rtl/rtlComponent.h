// Components: named objects in an ownership tree, with loading / designing / destroying states.
#pragma once

#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

enum TComponentStateFlag : uint32_t {
  csLoading = 0x01,
  csDesigning = 0x02,
  csDestroying = 0x04,
};

// A named object with an owner. The owner knows the components it owns by name, for reading
// stored settings; the lifetime of each component is held by whoever created it (a member or a
// std::unique_ptr), and a component leaves its owner's list when destroyed.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* Owner = nullptr);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  TPersistent* GetOwner() const override { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  uint32_t ComponentState() const { return FState; }
  bool IsLoading() const { return (FState & csLoading) != 0; }
  bool IsDesigning() const { return (FState & csDesigning) != 0; }
  bool IsDestroying() const { return (FState & csDestroying) != 0; }
  void SetDesigning(bool Value);

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;
  // The owned component with that name (ignoring case), or nullptr.
  TComponent* FindComponent(const std::string& Name) const;

  // Marks the start and end of reading stored settings; EndLoading calls Loaded.
  void BeginLoading() { FState |= csLoading; }
  void EndLoading();
  // Resolves a stored event handler name to a handler; the base knows none and returns false.
  virtual bool BindEvent(TComponent& Target, const std::string& EventName,
                         const std::string& MethodName);

 protected:
  // Called after the stored settings were read.
  virtual void Loaded();
  // Marks destruction (for subclasses whose destructors must suppress notifications).
  void Destroying() { FState |= csDestroying; }

 private:
  TComponent* FOwner;
  std::string FName;
  uint32_t FState = 0;
  std::vector<TComponent*> FComponents;
};

}  // namespace kx
