#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and replays each seed corpus
# once. To fuzz for real: build/fuzz/bin/fuzz_<unit> -max_total_time=600 NEW_CORPUS fuzz/corpus/<unit>
# (the SOAP receiver's targets fuzz_kxSoapVerify and fuzz_kxSoapDecrypt take their seeds from
# tests/data/soap/signed and tests/data/soap/encrypted; fuzz_kxSspiAuth needs
# LSAN_OPTIONS=suppressions=tests/lsan-gssapi.supp:fast_unwind_on_malloc=0).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh fuzz
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DKX_FUZZ=ON -DKX_SANITIZE=ON -DKX_BUILD_TESTS=OFF \
      -DKX_BUILD_APP=OFF -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target all
ctest --test-dir build/fuzz --output-on-failure -R '^replay_' -j"$(nproc)"
