#!/usr/bin/env bash
# Sets up a fresh machine with what KALDER needs to run (no test tools),
# builds it and starts it in the folder this script was run from, where its
# reports are written.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'END'
run.sh: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), and
KALDER is a desktop program. Run this script from a terminal of a desktop
session, or log in with `ssh -X` so that the windows show on your screen.
Nothing was installed or built. (scripts/test.sh needs no display.)
END
  exit 1
fi
here=$PWD
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKALDER_BUILD_TESTS=OFF -DKALDER_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target kalder
program="$PWD/build/app/kalder"
cd "$here"
exec "$program"
