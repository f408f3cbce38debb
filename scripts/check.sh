#!/usr/bin/env bash
# The source checks CI runs beside the tests:
#   - every #include against the layer table (cmake/KxCheckIncludes.cmake)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
echo "kxsoap: checking includes against the layer table"
cmake -P cmake/KxCheckIncludes.cmake
