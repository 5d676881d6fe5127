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

# The folders a folder may include: itself and every folder before it.
for ((i = 0; i < ${#order[@]}; i++)); do
  dir=${order[$i]}
  [ -d "$dir" ] || continue
  allowed=("${order[@]:0:$((i + 1))}")
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    included=$(sed -E 's/^[0-9]+:#include "([a-z_]+)\/.*$/\1/' <<<"$rest")
    ok=0
    for a in "${allowed[@]}"; do
      if [ "$included" = "$a" ]; then ok=1; break; fi
    done
    [ $ok -eq 1 ] || report "$file includes $included/ (${dir}/ may include: ${allowed[*]})"
  done < <(grep -rnoE --include='*.h' --include='*.cpp' '^#include "[a-z_]+/' "$dir" || true)
done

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
