// The crypto tests' fixtures: the "crypto" set of tests/support/make_fixtures.sh.
#pragma once

#include <kxtest/kxFixtures.h>

#include <string>

namespace kx::test {

inline std::string Fixture(const std::string& Name) { return kxtest::Fixture("crypto", Name); }

}  // namespace kx::test
