#!/usr/bin/env bash
# Checks the layering of the source tree:
#  - a library folder includes only its own headers and those of the folders
#    below it in the build order (the order of KALDER_SUBSYSTEMS in the top
#    CMakeLists.txt);
#  - only the windowed platform layer (platform/wx) and the window checks of
#    the tests include wxWidgets headers, and only the program's entry point
#    (app/main.cpp) and those checks include platform/wx.
# Prints every include that breaks a rule and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build order, from the top CMakeLists.txt (resources holds no code).
mapfile -t order < <(sed -n '/^set(KALDER_SUBSYSTEMS/,/)/p' CMakeLists.txt |
                     sed -E 's/set\(KALDER_SUBSYSTEMS//; s/[ )]//g' | grep -v -e '^$' -e '^resources$')

failures=0
report() {
  echo "layering: $1" >&2
  failures=$((failures + 1))
}

# The folders a folder may include: itself and every folder before it. One
# pass over every include of every library folder.
existing=()
for dir in "${order[@]}"; do [ -d "$dir" ] && existing+=("$dir"); done
while IFS= read -r message; do
  report "$message"
done < <(grep -rnoE --include='*.h' --include='*.cpp' '^#include "[a-z_]+/' "${existing[@]}" |
         awk -v order="${order[*]}" '
           BEGIN { n = split(order, name, " "); for (i = 1; i <= n; i++) rank[name[i]] = i }
           {
             file = $0; sub(/:.*/, "", file)
             dir = file; sub(/\/.*/, "", dir)
             included = $0; sub(/^[^:]*:[0-9]+:#include "/, "", included); sub(/\/$/, "", included)
             if (!(included in rank) || rank[included] > rank[dir]) {
               allowed = name[1]
               for (i = 2; i <= rank[dir]; i++) allowed = allowed " " name[i]
               print file " includes " included "/ (" dir "/ may include: " allowed ")"
             }
           }')

# The windowed code stays in platform/wx and the window checks.
window_check='^tests/[a-z_]+/window/'
while IFS= read -r file; do
  case "$file" in
    platform/wx/*) ;;
    *) [[ "$file" =~ $window_check ]] || report "$file includes a wxWidgets header" ;;
  esac
done < <(grep -rlE --include='*.h' --include='*.cpp' '#include *<wx/' \
           "${order[@]}" tests bench fuzz 2>/dev/null || true)
while IFS= read -r file; do
  case "$file" in
    platform/wx/* | app/main.cpp) ;;
    *) [[ "$file" =~ $window_check ]] || report "$file includes platform/wx" ;;
  esac
done < <(grep -rlE --include='*.h' --include='*.cpp' '#include "platform/wx/' \
           "${order[@]}" tests bench fuzz 2>/dev/null || true)

if [ $failures -gt 0 ]; then
  echo "layering: $failures include(s) break the layering" >&2
  exit 1
fi
echo "layering: ok"
