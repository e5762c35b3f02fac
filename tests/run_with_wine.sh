#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private Xvfb display, with a
# throw-away Wine prefix. Usage: run_with_wine.sh PROGRAM.exe
set -euo pipefail
program=$1
work=$(mktemp -d)
display=$(( 200 + RANDOM % 500 ))
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$(( display + 1 )); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
command -v wine64 >/dev/null && wine=$(command -v wine64)
command -v wineserver >/dev/null && wineserver=$(command -v wineserver)
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wine" "$program"
