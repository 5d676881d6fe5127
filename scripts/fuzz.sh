#!/usr/bin/env bash
# Builds the readers' fuzz targets (clang, libFuzzer, AddressSanitizer and
# UBSan) and runs them side by side, each for FUZZ_SECONDS seconds (default
# 28), seeded with the test fixtures. Fails on any crash, hang, leak or
# sanitizer report (after the other targets have run too).
# FUZZ_SECONDS=600 FUZZ_JOBS=4 scripts/fuzz.sh runs a longer campaign
# (FUZZ_OUT chooses the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-28}
jobs=${FUZZ_JOBS:-1}
out=$(realpath -m "${FUZZ_OUT:-build-fuzz}")
fixtures=tests/app/fixtures

echo "fuzz: building the fuzz targets in $out"
CXX=${FUZZ_CXX:-clang++-14} cmake -S fuzz -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"$(nproc)"

# Seeds: a fixture behind the settings bytes that make it a valid file.
seed() {  # seed <target> <name> <settings as printf escapes> <fixture>
  mkdir -p "$out/seeds/$1"
  { printf "$3"; cat "$fixtures/$4"; } >"$out/seeds/$1/$2"
}
seed data_file one_group '\012\004\000\000' data_one_group.txt
seed data_file bom_crlf '\004\003\000\000' data_bom_crlf.txt
seed data_file two_groups '\010\003\003\002' data_two_groups.txt
seed covariance_file matrix '\003\000\000\000' covariance.txt
seed label_file ansi '\003\000\000\000' variable_labels_ansi.txt
seed label_file utf8 '\002\003\000\000' group_labels_utf8.txt
seed target_file target '\005\000\000\000' target.txt
for f in "$fixtures"/*.txt; do seed line "$(basename "$f")" '\005\020\000\000' "$(basename "$f")"; done

parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi

# One target: its log in $out/<target>.log, its result line in
# $out/<target>.result ("ok <runs>" or "failed").
run_target() {  # run_target <target>
  local target=$1 corpus="$out/corpus/$1" log="$out/$1.log" work="$out/work/$1"
  mkdir -p "$corpus" "$out/artifacts" "$work"
  # libFuzzer writes the workers' logs (fuzz-N.log) into the current folder.
  if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$out/${target}_fuzzer" "$corpus" "$out/seeds/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      ${parallel[@]+"${parallel[@]}"} -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/${target}-") >"$log" 2>&1; then
    echo failed >"$out/$target.result"
    return
  fi
  local runs
  runs=$({ cat "$log"; cat "$work"/fuzz-*.log 2>/dev/null || true; } |
         awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  rm -f "$work"/fuzz-*.log
  echo "ok $runs" >"$out/$target.result"
}

# The targets run side by side, each on its own core where there are enough.
targets=(data_file covariance_file label_file target_file line)
echo "fuzz: running ${targets[*]} for ${seconds}s each, side by side"
for target in "${targets[@]}"; do
  rm -f "$out/$target.result"
  run_target "$target" &
done
wait

total=0
failed=0
for target in "${targets[@]}"; do
  read -r status runs <"$out/$target.result" || status=failed
  if [ "$status" != ok ]; then
    tail -n 60 "$out/$target.log" >&2
    echo "fuzz: $target failed; the input is in $out/artifacts/"
    failed=$((failed + 1))
    continue
  fi
  echo "fuzz: $target ok, $runs runs in ${seconds}s"
  total=$((total + runs))
done
if [ $failed -gt 0 ]; then
  echo "fuzz: $failed target(s) failed" >&2
  exit 1
fi
echo "fuzz: $total runs in all"
