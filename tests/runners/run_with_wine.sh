#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private Xvfb display, with a
# throw-away Wine prefix. Usage: run_with_wine.sh PROGRAM.exe
set -euo pipefail
program=$1
work=$(mktemp -d)
source "$(dirname "$0")/wine.sh"
cleanup() {
  stop_wine
  rm -rf "$work"
}
trap cleanup EXIT
start_wine "$work"
"$wine" "$program"
