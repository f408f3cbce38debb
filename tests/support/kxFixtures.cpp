// The fixture sets, made by make_fixtures.sh.
#include <kxtest/kxFixtures.h>

#include <kxtest/kxProcess.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace kxtest {

const std::string& FixtureDir(const std::string& Set) {
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  const std::lock_guard<std::mutex> hold(lock);
  if (auto it = made.find(Set); it != made.end()) return it->second;
  const std::string dir = std::string(KX_BINARY_DIR) + "/test-fixtures/" + Set;
  const TCommandResult r =
      RunProgram({"bash", KX_TEST_FIXTURE_SCRIPT, Set, dir}, {.MergeError = true});
  if (r.ExitCode != 0) {
    throw std::runtime_error("make_fixtures.sh " + Set + " failed (see " + dir +
                             "/openssl.log): " + r.Output);
  }
  return made.emplace(Set, dir).first->second;
}

std::string Fixture(const std::string& Set, const std::string& Name) {
  return FixtureDir(Set) + "/" + Name;
}

}  // namespace kxtest
