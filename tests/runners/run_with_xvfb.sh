#!/usr/bin/env bash
# Runs a program on a private Xvfb display, with the openbox window manager
# when asked. Usage: run_with_xvfb.sh [--wm] PROGRAM [ARGS...]
set -euo pipefail
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi
source "$(dirname "$0")/xvfb.sh"
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT
start_xvfb $(( 100 + RANDOM % 800 ))
pids+=("$XVFB_PID")
if [ "$wm" = 1 ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=("$!")
  # Ready once it names its check window on the root window.
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  ready wm_ready || { echo "openbox did not come up on $DISPLAY" >&2; exit 1; }
fi
"$@"
