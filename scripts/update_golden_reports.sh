#!/usr/bin/env bash
# Writes the whole reports of the example data sets (tests/examples/golden/)
# again from the current code, after an intended change of the reports.
# Review the change with `git diff tests/examples/golden` before committing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then cmake -S . -B build -DCMAKE_BUILD_TYPE=Release; fi
cmake --build build -j"${JOBS:-2}" --target test_golden_reports
KALDER_UPDATE_GOLDEN=1 build/tests/examples/test_golden_reports
git --no-pager diff --stat -- tests/examples/golden
