#!/usr/bin/env bash
# Sets up a fresh machine, builds KALDER with warnings as errors and runs
# every test: once in a release build, once more under AddressSanitizer and
# UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

# The numerical folders and the dialog logic never include wx headers.
if grep -rln --include='*.h' --include='*.cpp' '#include *<wx/' \
     matrix extraction rotation report fit indices doublets pipeline config 2>/dev/null; then
  echo "wx headers included outside the platform layer (files above)" >&2
  exit 1
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

# -O1 with line tables keeps the sanitizer build quick to compile while its
# reports still name files and lines.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKALDER_SANITIZE=ON \
  -DKALDER_BUILD_BENCH=OFF -DKALDER_BUILD_APP=OFF
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" --timeout 900)

if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
