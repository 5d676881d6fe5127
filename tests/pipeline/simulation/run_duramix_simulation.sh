#!/usr/bin/env bash
# Runs the DURAMIX simulation (duramix_simulation.cpp) for every design and
# summarises it: for each of the confirmatory and exploratory analyses, of
# continuous (Pearson) and five-category (polychoric) data, under the correct
# model and under a misspecified one, the share of data sets whose P is below
# alpha for the minimum fit function chi-square, its three robust
# corrections and the DURAMIX T*, with the binomial standard error, and the
# mean P (1/2 for uniform P values).
#
#   tests/pipeline/simulation/run_duramix_simulation.sh [DATA_SETS [REPLICATES [JOBS [OUT]]]]
#
# Defaults: 200 data sets per design, 4000 DURAMIX replicates (the
# program's default), 4 processes, output in build/duramix_simulation.
# Needs the built program (cmake --build build --target duramix_simulation),
# or the one named by DURAMIX_SIMULATION_PROGRAM.
set -euo pipefail
cd "$(dirname "$0")/../../.."
datasets=${1:-200}
replicates=${2:-4000}
jobs=${3:-4}
out=${4:-build/duramix_simulation}
program=${DURAMIX_SIMULATION_PROGRAM:-build/tests/pipeline/duramix_simulation}
chunk=25
mkdir -p "$out"
for analysis in cfa efa; do
  for scale in continuous ordinal; do
    for model in correct misfit; do
      for ((first = 0; first < datasets; first += chunk)); do
        count=$((datasets - first < chunk ? datasets - first : chunk))
        echo "$analysis $scale $model $first $count"
      done
    done
  done
done | xargs -P "$jobs" -L 1 sh -c \
  "$program \"\$0\" \"\$1\" \"\$2\" \"\$3\" \"\$4\" $replicates > \"$out/\$0_\$1_\$2_\$3.txt\""

alpha=0.05
printf '%-26s %5s  %-15s %-15s %-15s %-15s %-15s %s\n' design n raw mean-scaled mean-var-adj scaled-shifted DURAMIX \
  "(share of P < $alpha, its SE; mean P)"
for analysis in cfa efa; do
  for scale in continuous ordinal; do
    for model in correct misfit; do
      cat "$out/${analysis}_${scale}_${model}"_*.txt | awk -v name="$analysis $scale $model" -v alpha=$alpha '
        $10 >= 0 {
          n++
          for (k = 4; k <= 7; k++) { if ($k < alpha) r[k]++; s[k] += $k }
          if ($9 != "nan") { d++; if ($9 < alpha) r[9]++; s[9] += $9 } else f++
        }
        function cell(k, m) { p = r[k] / m; return sprintf("%.3f %.3f %.2f", p, sqrt(p * (1 - p) / m), s[k] / m) }
        END {
          printf "%-26s %5d  %-15s %-15s %-15s %-15s %-15s", name, n, cell(4, n), cell(5, n), cell(6, n), cell(7, n), cell(9, d)
          if (f > 0) printf "  (DURAMIX failed in %d)", f
          printf "\n"
        }'
    done
  done
done
