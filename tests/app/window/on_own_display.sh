#!/usr/bin/env bash
# Runs a command on a virtual display of its own, of the size given
# (WIDTHxHEIGHT): the server picks a display number that no other server
# holds and says which (-displayfd), so checks can run side by side, where
# xvfb-run -a, choosing a free number itself, races with another's choice.
# Usage: on_own_display.sh <size> <command...>
set -euo pipefail
size=$1
shift
number=$(mktemp)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -f "$number"' EXIT
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number" 2>/dev/null &
server=$!
# The number comes with a line end once the server takes connections.
for _ in $(seq 1 600); do
  if [ "$(wc -l <"$number")" -ge 1 ]; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then echo "on_own_display.sh: Xvfb did not start" >&2; exit 1; fi
  sleep 0.05
done
display=$(head -n 1 "$number")
if [ -z "$display" ]; then echo "on_own_display.sh: Xvfb gave no display" >&2; exit 1; fi
DISPLAY=":$display" "$@"
