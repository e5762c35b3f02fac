#!/usr/bin/env bash
# Builds the Debian package of the panel from a build tree, reusing what is
# built already.  Usage: package.sh [BUILD_DIR [OUT_DIR]]
# (build/ and build/package/ by default). Prints the .deb's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
out=$(realpath -m "${2:-$build/package}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Only what the package holds; cpack's own check of the whole tree is then
# quick on a tree built before.
cmake --build "$build" -j2 --target velinde velinde_install_files >/dev/null
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log" >&2; exit 1; }
ls -t "$out"/velinde_*.deb | head -n 1
