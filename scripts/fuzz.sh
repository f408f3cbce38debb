#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and replays each seed corpus
# once. To fuzz for real: build/fuzz/fuzz/fuzz_<unit> -max_total_time=600 fuzz/corpus/<unit>
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh fuzz
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DKX_FUZZ=ON -DKX_SANITIZE=ON -DKX_BUILD_TESTS=OFF \
      -DKX_BUILD_APP=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target all
ctest --test-dir build/fuzz --output-on-failure -R '^replay_' -j"$(nproc)"
