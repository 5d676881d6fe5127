#!/usr/bin/env bash
# Sets up a fresh machine, builds KALDER with warnings as errors and runs
# every test: once in a release build, once more under AddressSanitizer and
# UBSan, then the readers' fuzzers. A failing run does not stop the others;
# the closing line counts what passed, failed and was skipped in all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)

# Each folder includes only the folders below it; wx stays in platform/wx.
scripts/check_layers.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKALDER_BUILD_TESTS=ON -DKALDER_BUILD_BENCH=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600) | tee build/ctest.log || true

# -O1 with line tables keeps the sanitizer build quick to compile while its
# reports still name files and lines.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKALDER_SANITIZE=ON \
  -DKALDER_BUILD_TESTS=ON -DKALDER_BUILD_BENCH=OFF -DKALDER_BUILD_APP=OFF
cmake --build build-sanitize -j"$jobs"
# ctest starts the tests that took longest last time first; a first sanitizer
# run takes those times from the release run.
costs=Testing/Temporary/CTestCostData.txt
if [ ! -f "build-sanitize/$costs" ] && [ -f "build/$costs" ]; then
  mkdir -p "build-sanitize/$(dirname "$costs")"
  cp "build/$costs" "build-sanitize/$costs"
fi
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" --timeout 900) |
  tee build-sanitize/ctest.log || true

scripts/fuzz.sh | tee build/fuzz.log || true

# From ctest's summary ("... 2 tests failed out of 40") and its list of the
# tests that did not run, and from the fuzzers' lines ("fuzz: line ok, ...").
# A run without its summary counts as one failure.
counts() {  # counts <ctest log>: prints passed, failed, skipped
  awk '/tests failed out of/ { total = $NF; failed = $4; summary = 1 }
       /^[ \t]+[0-9]+ - .* \(Skipped\)$/ { skipped++ }
       END { if (summary) print total - failed - skipped, failed, skipped + 0; else print 0, 1, 0 }' "$1"
}
read -r p1 f1 s1 < <(counts build/ctest.log)
read -r p2 f2 s2 < <(counts build-sanitize/ctest.log)
p3=$(grep -cE '^fuzz: [a-z_]+ ok,' build/fuzz.log || true)
f3=$(grep -cE '^fuzz: [a-z_]+ failed' build/fuzz.log || true)
if ! grep -q '^fuzz: .* runs in all$' build/fuzz.log && [ "$f3" -eq 0 ]; then f3=1; fi
passed=$((p1 + p2 + p3)) failed=$((f1 + f2 + f3)) skipped=$((s1 + s2))
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
