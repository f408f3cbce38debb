#!/usr/bin/env bash
# Builds kxsoap (library, CLI, workbench, tests, benchmarks) and runs the whole test suite.
#   scripts/test.sh              the normal build in build/test, warnings as errors
#   scripts/test.sh --sanitize   the library and its tests under AddressSanitizer + UBSan
#                                in build/asan (the workbench stays out of it)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
[ "${1:-}" = "--sanitize" ] && sanitize=1

scripts/deps.sh test
jobs=$(nproc)

if [ $sanitize -eq 1 ]; then
  dir=build/asan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DKX_WERROR=ON -DKX_SANITIZE=ON \
        -DKX_BUILD_APP=OFF -DKX_BUILD_BENCH=OFF >/dev/null
  # intercept_tls_get_addr=0: the leak checker of Debian 12's GCC can crash reading the dynamic
  # TLS of a thread that has ended ("Tracer caught signal 11"), depending on the binary's layout;
  # without the interception it reads thread stacks and TLS as before and still finds leaks.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build/test
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_WERROR=ON >/dev/null
fi
cmake --build "$dir" -j"$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
