// Unit start-up and shut-down.
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace kx {

namespace {
struct UnitInfo {
  std::string Name;
  std::vector<std::string> Uses;
  TUnitRegistration::TUnitProc Startup;
  TUnitRegistration::TUnitProc Shutdown;
  bool Started = false;
};

struct UnitTable {
  std::recursive_mutex Lock;
  std::vector<UnitInfo> Units;
  std::vector<size_t> StartOrder;  // indexes into Units, in the order the start-ups ran
  bool Finalizing = false;
};

UnitTable& Table() {
  // Never destroyed: shut-downs registered with atexit may run after static destructors.
  static UnitTable* table = new UnitTable;
  return *table;
}

void StartUnit(UnitTable& t, size_t index, std::set<size_t>& visiting) {
  if (t.Units[index].Started || visiting.count(index)) return;  // done, or a cycle: break it here
  visiting.insert(index);
  for (const std::string& use : t.Units[index].Uses) {
    for (size_t j = 0; j < t.Units.size(); ++j) {
      if (t.Units[j].Name == use) StartUnit(t, j, visiting);
    }
  }
  visiting.erase(index);
  if (t.Units[index].Started) return;
  t.Units[index].Started = true;
  t.StartOrder.push_back(index);
  if (t.Units[index].Startup) t.Units[index].Startup();
}

void FinalizeAtExit() { FinalizeUnits(); }
}  // namespace

TUnitRegistration::TUnitRegistration(const char* Name, std::initializer_list<const char*> Uses,
                                     TUnitProc Startup, TUnitProc Shutdown) {
  UnitTable& t = Table();
  std::lock_guard<std::recursive_mutex> guard(t.Lock);
  UnitInfo info{Name, {}, Startup, Shutdown};
  for (const char* use : Uses) info.Uses.emplace_back(use);
  t.Units.push_back(std::move(info));
}

void InitializeUnits() {
  UnitTable& t = Table();
  std::lock_guard<std::recursive_mutex> guard(t.Lock);
  if (t.Finalizing) return;
  size_t started = t.StartOrder.size();
  std::set<size_t> visiting;
  for (size_t i = 0; i < t.Units.size(); ++i) StartUnit(t, i, visiting);
  // Registered after the start-ups ran, so the shut-downs run before the destructors of the
  // function-local statics those start-ups created (exit handlers run in reverse order).
  if (t.StartOrder.size() > started) std::atexit(&FinalizeAtExit);
}

void FinalizeUnits() {
  UnitTable& t = Table();
  std::lock_guard<std::recursive_mutex> guard(t.Lock);
  t.Finalizing = true;
  while (!t.StartOrder.empty()) {
    UnitInfo& unit = t.Units[t.StartOrder.back()];
    t.StartOrder.pop_back();
    unit.Started = false;
    if (unit.Shutdown) unit.Shutdown();
  }
  t.Finalizing = false;
}

bool IsUnitInitialized(const std::string& Name) {
  UnitTable& t = Table();
  std::lock_guard<std::recursive_mutex> guard(t.Lock);
  for (const UnitInfo& u : t.Units) {
    if (u.Name == Name) return u.Started;
  }
  return false;
}

}  // namespace kx
