#!/usr/bin/env bash
# Checks the names of the tests in build folders (after their runs: listing
# them rewrites ctest's last log): none longer than 120 characters, none
# naming a parameter by its raw bytes (a struct without a printer prints as
# "N-byte object <...>", addresses included), and every name of a later
# folder also a name of the first, so that a name from one build's log
# selects the same test in another and ctest's timings carry over.
# Usage: check_test_names.sh <build folder>...
set -euo pipefail
max=120
names() { (cd "$1" && ctest -N) | sed -En 's/^ +Test +#[0-9]+: //p'; }
failures=0
first=""
for dir in "$@"; do
  list=$(names "$dir")
  while IFS= read -r name; do
    [ -z "$name" ] && continue
    if [ "${#name}" -gt "$max" ] || [[ "$name" == *"-byte object"* ]] || [[ "$name" == *"GetParam()"* ]]; then
      echo "test names: $dir: \"${name:0:160}\" (${#name} characters)" >&2
      failures=$((failures + 1))
    fi
  done <<< "$list"
  if [ -z "$first" ]; then
    first=$list
  else
    while IFS= read -r name; do
      echo "test names: \"${name:0:160}\" is in $dir but not in $1" >&2
      failures=$((failures + 1))
    done < <(comm -13 <(sort <<< "$first") <(sort <<< "$list") | grep -v '^$' || true)
  fi
done
if [ "$failures" -gt 0 ]; then
  echo "test names: $failures faults" >&2
  exit 1
fi
