#!/usr/bin/env bash
# Sets up a fresh machine, builds KALDER with warnings as errors and runs
# every test: once in a release build, once more under AddressSanitizer and
# UBSan; the tests of the replicate loops also under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

# Each folder includes only the folders below it; wx stays in platform/wx.
scripts/check_layers.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600) | tee build/ctest.log

# -O1 with line tables keeps the sanitizer build quick to compile while its
# reports still name files and lines.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKALDER_SANITIZE=ON \
  -DKALDER_BUILD_BENCH=OFF -DKALDER_BUILD_APP=OFF
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" --timeout 900) |
  tee build-sanitize/ctest.log

# The tests that run the replicate loops on several threads (label
# `threads`), once more under ThreadSanitizer; only their executables are
# built.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKALDER_SANITIZE_THREAD=ON \
  -DKALDER_BUILD_BENCH=OFF -DKALDER_BUILD_APP=OFF
cmake --build build-tsan -j"$jobs" --target threads_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -L threads --output-on-failure -j"$jobs" --timeout 900) |
  tee build-tsan/ctest.log

if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi

# Every test run passed (the script stops at the first failure).
passed=$(grep -ho "tests failed out of [0-9]*" build/ctest.log build-sanitize/ctest.log build-tsan/ctest.log |
  awk '{s += $5} END {print s + 0}')
echo "tests: $passed passed, 0 failed"
