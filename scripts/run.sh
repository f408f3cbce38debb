#!/usr/bin/env bash
# Builds kxsoap and starts its main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh app
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j"$(nproc)"
if [ -x build/run/bin/kxsoap-workbench ]; then
  exec build/run/bin/kxsoap-workbench "$@"
fi
exec build/run/bin/kxsoap --help
