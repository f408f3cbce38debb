// The certificate and key fixtures of the tests, made at test time by make_fixtures.sh with the
// openssl command: one set per area ("app", "capi", "crypto", "ec", "keys", "send", "trust",
// "transport", "xmlsec").
#pragma once

#include <string>

namespace kxtest {

// The folder of a fixture set, build/test-fixtures/<Set>, made on first use (once per build
// tree: the script keeps a stamp, and parallel test processes wait for the first). Throws
// std::runtime_error when the script fails, which fails the calling test.
const std::string& FixtureDir(const std::string& Set);
// The path of the fixture Name of a set.
std::string Fixture(const std::string& Set, const std::string& Name);

}  // namespace kxtest
