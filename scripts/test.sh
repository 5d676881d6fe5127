#!/usr/bin/env bash
# Sets up a fresh machine, builds KALDER with warnings as errors and runs
# every test: once in a release build (the readers' fuzzers run beside it),
# the unit tests once more under AddressSanitizer and UBSan, and the tests of
# the replicate loops also under ThreadSanitizer. A failing step does not stop
# the others: a failed setup, configure or build counts as one failure (and
# the tests it would have built do not run), and the closing line counts what
# passed, failed and was skipped in all of them. The script fails when
# anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

steps_failed=0
step() {  # step <what> <command...>: runs the command, counts and names a failure
  local what=$1
  shift
  "$@" && return 0
  echo "test.sh: $what failed" >&2
  steps_failed=$((steps_failed + 1))
  return 1
}
mkdir -p build build-sanitize build-tsan
# ctest starts the tests that took longest last time first: a first run in a
# build folder takes those times from the run before it.
take_test_times() {  # take_test_times <from build> <to build>
  local costs=Testing/Temporary/CTestCostData.txt
  if [ ! -f "$2/$costs" ] && [ -f "$1/$costs" ]; then
    mkdir -p "$2/$(dirname "$costs")"
    cp "$1/$costs" "$2/$costs"
  fi
}
rm -f build/ctest.log build-sanitize/ctest.log build-tsan/ctest.log build/fuzz.log

step "the setup" scripts/setup.sh test

# Each folder includes only the folders below it; wx stays in platform/wx.
step "the layer check" scripts/check_layers.sh

release_built=false
if step "the release configure" cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKALDER_BUILD_TESTS=ON \
     -DKALDER_BUILD_BENCH=ON &&
   step "the release build" cmake --build build -j"$jobs"; then
  release_built=true
fi
# The window tests take their turns at the one display, so the release tests
# leave most cores idle for a minute: the fuzzers are built and run then,
# behind the tests (their log follows the tests').
nice -n 10 scripts/fuzz.sh >build/fuzz.log 2>&1 &
fuzz=$!
if $release_built; then
  (cd build && ctest --output-on-failure -j"$jobs" --timeout 600) | tee build/ctest.log
fi
wait "$fuzz"
cat build/fuzz.log

# -O1 with line tables (the test sources unoptimised) keeps the sanitizer
# build quick to compile while its reports still name files and lines. The
# unit tests run again; the whole runs of the program (label `long`: the
# examples' reports, the random configurations, the simulations) ran in the
# release build, and their executables are not built here.
if step "the sanitizer configure" cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
     -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKALDER_SANITIZE=ON -DKALDER_BUILD_TESTS=ON -DKALDER_BUILD_BENCH=OFF \
     -DKALDER_BUILD_APP=OFF -DKALDER_LONG_TESTS=OFF &&
   step "the sanitizer build" cmake --build build-sanitize -j"$jobs"; then
  take_test_times build build-sanitize
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest -LE long --output-on-failure -j"$jobs" --timeout 900) |
    tee build-sanitize/ctest.log
fi

# The tests that run the replicate loops on several threads (label
# `threads`, less the long ones that run on one thread) once more under
# ThreadSanitizer; only their executables are built.
if step "the ThreadSanitizer configure" cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug \
     -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKALDER_SANITIZE_THREAD=ON -DKALDER_BUILD_TESTS=ON \
     -DKALDER_BUILD_BENCH=OFF -DKALDER_BUILD_APP=OFF &&
   step "the ThreadSanitizer build" cmake --build build-tsan -j"$jobs" --target threads_tests; then
  take_test_times build-sanitize build-tsan
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -L threads -LE one-thread --output-on-failure -j"$jobs" --timeout 900) |
    tee build-tsan/ctest.log
fi

# The tests' names: short, free of a parameter's raw bytes, and the
# sanitizer build's the same as the release build's.
if [ -f build/ctest.log ] && [ -f build-sanitize/ctest.log ]; then
  step "the test names" scripts/check_test_names.sh build build-sanitize
fi


# From ctest's summary ("... 2 tests failed out of 40") and its list of the
# tests that did not run, and from the fuzzers' lines ("fuzz: line ok, ...").
# A run without its summary counts as one failure; the tests of a stage
# whose configure or build failed did not run, and that failure is counted
# once, above.
counts() {  # counts <ctest log>: prints passed, failed, skipped
  if [ ! -f "$1" ]; then echo 0 0 0; return; fi
  awk '/tests failed out of/ { total = $NF; failed = $4; summary = 1 }
       /^[ \t]+[0-9]+ - .* \(Skipped\)$/ { skipped++ }
       END { if (summary) print total - failed - skipped, failed, skipped + 0; else print 0, 1, 0 }' "$1"
}
read -r p1 f1 s1 < <(counts build/ctest.log)
read -r p2 f2 s2 < <(counts build-sanitize/ctest.log)
read -r p4 f4 s4 < <(counts build-tsan/ctest.log)
p3=$(grep -cE '^fuzz: [a-z_]+ ok,' build/fuzz.log || true)
f3=$(grep -cE '^fuzz: [a-z_]+ failed' build/fuzz.log || true)
if ! grep -q '^fuzz: .* runs in all$' build/fuzz.log && [ "$f3" -eq 0 ]; then f3=1; fi
passed=$((p1 + p2 + p3 + p4)) failed=$((f1 + f2 + f3 + f4 + steps_failed)) skipped=$((s1 + s2 + s4))
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
