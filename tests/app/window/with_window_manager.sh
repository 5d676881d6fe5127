#!/usr/bin/env bash
# Runs a window check on the current (virtual) display under a window
# manager, as on a user's desktop: it places and decorates the windows and
# gives them the keyboard focus. The check waits until the manager has
# announced itself. Without openbox the check runs bare.
set -euo pipefail
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  trap 'kill "$manager" 2>/dev/null || true' EXIT
  export KALDER_CHECK_WINDOW_MANAGER=1
else
  echo "openbox is not installed: the check runs without a window manager" >&2
fi
"$@"
