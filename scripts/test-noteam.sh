#!/usr/bin/env bash
# Builds the program without team mode (-DVELINDE_TEAM=OFF: no libpq, no
# SQLite) into build-noteam/ and runs its tests. scripts/setup.sh first
# installs what the rest of the build needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-noteam -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELINDE_TEAM=OFF -DVELINDE_FUZZ=OFF -DVELINDE_BENCH=OFF >/dev/null
cmake --build build-noteam -j"$(nproc)"
cd build-noteam
ctest --output-on-failure -j"$(nproc)"
