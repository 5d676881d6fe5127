#!/usr/bin/env bash
# Runs kalder under Xvfb: the main dialog must open (the screenshot shows it)
# and close again by itself without writing any settings.
set -euo pipefail
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work/run-folder" "$work/config"
cd "$work/run-folder"   # not 10 characters long: the program refuses such folders
export XDG_CONFIG_HOME="$work/config"
export KALDER_SMOKE_CLOSE_MS=3500
export KALDER_SMOKE_SCREENSHOT="$work/main-dialog.png"
timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" "$program"
# An empty virtual screen compresses to a few kilobytes; the dialog with its
# pictures and buttons takes far more.
size=$(stat -c %s "$KALDER_SMOKE_SCREENSHOT")
if [ "$size" -lt 10000 ]; then
  echo "the screenshot looks empty ($size bytes): no main dialog?" >&2
  exit 1
fi
# Esc saves nothing.
test -z "$(ls -A "$work/config")"
echo "main dialog shown: $KALDER_SMOKE_SCREENSHOT"
