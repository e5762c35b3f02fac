#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private Xvfb display, with a
# throw-away Wine prefix. Usage: run_with_wine.sh PROGRAM.exe
set -euo pipefail
program=$1
work=$(mktemp -d)
source "$(dirname "$0")/xvfb.sh"
xvfb=
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
command -v wine64 >/dev/null && wine=$(command -v wine64)
command -v wineserver >/dev/null && wineserver=$(command -v wineserver)
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb $(( 200 + RANDOM % 500 ))
xvfb=$XVFB_PID
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wine" "$program"
