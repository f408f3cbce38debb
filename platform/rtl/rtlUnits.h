// Unit start-up and shut-down: process-wide registrations made once, in dependency order.
//
// A unit declares, at namespace scope in its source file,
//   static kx::TUnitRegistration Unit("kxHttpRequest", {"kxStreams"}, &Startup, &Shutdown);
// Registration only records the unit (into a registry built on first use, so the order of static
// initialisation across files does not matter). InitializeUnits runs every pending start-up once,
// each after the start-ups of the units it names; shut-downs run in the reverse order at exit or
// at FinalizeUnits.
#pragma once

#include <initializer_list>
#include <string>

namespace kx {

class TUnitRegistration {
 public:
  using TUnitProc = void (*)();
  TUnitRegistration(const char* Name, std::initializer_list<const char*> Uses, TUnitProc Startup,
                    TUnitProc Shutdown = nullptr);
};

// Runs the start-up of every registered unit not yet started, dependencies first. Idempotent and
// thread-safe; the library's entry points that need registrations call it themselves.
void InitializeUnits();
// Runs the shut-downs of the started units in reverse start-up order (also registered with atexit).
void FinalizeUnits();
// True once the named unit's start-up has run.
bool IsUnitInitialized(const std::string& Name);

}  // namespace kx
