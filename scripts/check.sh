#!/usr/bin/env bash
# The source checks CI runs beside the tests:
#   - every #include against the layer table (cmake/KxCheckIncludes.cmake)
#   - every C++ file formatted as .clang-format says (clang-format 14, as Debian 12 has it)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh check
echo "kxsoap: checking includes against the layer table"
cmake -P cmake/KxCheckIncludes.cmake
echo "kxsoap: checking the format of the C++ files"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
