#!/usr/bin/env bash
# Sets up a fresh machine, builds KALDER and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target kalder
exec build/app/kalder
