#!/usr/bin/env bash
# Runs a window check on the current (virtual) display under a window
# manager, as on a user's desktop: it places and decorates the windows and
# gives them the keyboard focus. Without openbox the check runs bare.
set -euo pipefail
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  trap 'kill "$manager" 2>/dev/null || true' EXIT
  # The manager is up when it has announced itself on the root window.
  for _ in $(seq 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
    sleep 0.05
  done
else
  echo "openbox is not installed: the check runs without a window manager" >&2
fi
"$@"
