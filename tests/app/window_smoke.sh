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
test -s "$KALDER_SMOKE_SCREENSHOT"
# Esc saves nothing.
test -z "$(ls -A "$work/config")"
echo "main dialog shown: $KALDER_SMOKE_SCREENSHOT"
