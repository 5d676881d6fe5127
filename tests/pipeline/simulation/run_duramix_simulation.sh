#!/usr/bin/env bash
# Runs the DURAMIX simulation (duramix_simulation.cpp) for every design and
# summarises it: for the confirmatory and the exploratory analysis, of
# continuous (Pearson) and five-category (polychoric) data, under the correct
# model and under a misspecified one, the share of data sets whose P is below
# .05 with its binomial standard error and the mean P (1/2 for uniform P
# values), for the minimum fit function chi-square, its three robust
# corrections, the DURAMIX T* (over the data sets where DURAMIX ran) and the
# P a report gives (T*'s, or where DURAMIX failed the scaled-and-shifted
# statistic of the section written in its place).
#
#   tests/pipeline/simulation/run_duramix_simulation.sh [DATA_SETS [REPLICATES [JOBS [OUT]]]]
#
# Defaults: 200 data sets per design, 4000 DURAMIX replicates (the
# program's default), 4 processes, output in build/duramix_simulation.
# DATA_SETS 0 only summarises what OUT holds; ANALYSES (default "cfa efa")
# chooses the analyses to run. Needs the built program (cmake --build build
# --target duramix_simulation), or the one named by DURAMIX_SIMULATION_PROGRAM.
set -euo pipefail
cd "$(dirname "$0")/../../.."
datasets=${1:-200}
replicates=${2:-4000}
jobs=${3:-4}
out=${4:-build/duramix_simulation}
program=${DURAMIX_SIMULATION_PROGRAM:-build/tests/pipeline/duramix_simulation}
analyses=${ANALYSES:-cfa efa}
chunk=25
mkdir -p "$out"
if [ "$datasets" -gt 0 ]; then
  for analysis in $analyses; do
    for scale in continuous ordinal; do
      for model in correct misfit; do
        rm -f "$out/${analysis}_${scale}_${model}"_*.txt
        for ((first = 0; first < datasets; first += chunk)); do
          count=$((datasets - first < chunk ? datasets - first : chunk))
          echo "$analysis $scale $model $first $count"
        done
      done
    done
  done | xargs -P "$jobs" -L 1 sh -c \
    "$program \"\$0\" \"\$1\" \"\$2\" \"\$3\" \"\$4\" $replicates > \"$out/\$0_\$1_\$2_\$3.txt\""
fi

printf '%-24s %4s  %-16s %-16s %-16s %-16s %-16s %-16s\n' design n raw mean-scaled mean-var-adj scaled-shifted \
  DURAMIX reported
for analysis in cfa efa; do
  for scale in continuous ordinal; do
    for model in correct misfit; do
      ls "$out/${analysis}_${scale}_${model}"_*.txt > /dev/null 2>&1 || continue
      cat "$out/${analysis}_${scale}_${model}"_*.txt | awk -v name="$analysis $scale $model" '
        # Columns: i df T P(T) P(mean-scaled) P(mean-var-adj) P(scaled-shifted) T* P(T*) failure.
        function add(k, p) { m[k]++; s[k] += p; if (p < 0.05) r[k]++ }
        $10 >= 0 {
          n++
          for (k = 4; k <= 7; k++) add(k, $k)
          if ($9 != "nan") { add(9, $9); add(10, $9) } else { f++; add(10, $7) }
        }
        function cell(k,  p) {
          if (m[k] == 0) return "-"
          p = r[k] / m[k]
          return sprintf("%.3f %.3f %.2f", p, sqrt(p * (1 - p) / m[k]), s[k] / m[k])
        }
        END {
          printf "%-24s %4d  %-16s %-16s %-16s %-16s %-16s %-16s", name, n, cell(4), cell(5), cell(6), cell(7), cell(9), cell(10)
          if (f > 0) printf "  DURAMIX failed in %d", f
          printf "\n"
        }'
    done
  done
done
echo "Each cell: the share of P values below .05, its standard error, the mean P."
