#!/usr/bin/env bash
# Sets up a fresh machine, builds KALDER and starts it in the folder this
# script was run from, where its reports are written.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target kalder
program="$PWD/build/app/kalder"
cd "$here"
exec "$program"
