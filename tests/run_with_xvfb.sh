#!/usr/bin/env bash
# Runs a program on a private Xvfb display, with the openbox window manager
# when asked. Usage: run_with_xvfb.sh [--wm] PROGRAM [ARGS...]
set -euo pipefail
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi
display=$(( 100 + RANDOM % 800 ))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$(( display + 1 )); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=("$xvfb")
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
if [ "$wm" = 1 ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=("$!")
  # Ready once it names its check window on the root window.
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
fi
"$@"
