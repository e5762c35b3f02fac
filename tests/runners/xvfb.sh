# Sourced by the runners: start_xvfb FIRST picks a free display from FIRST on,
# starts Xvfb there (XVFB_SCREEN, 1280x800x24 by default), waits until it
# answers and exports DISPLAY and XVFB_PID.
# Servers may take a while to come up on a loaded machine; a minute is a hang.
ready() { for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done; return 1; }

start_xvfb() {
  local display=$1
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$(( display + 1 )); done
  Xvfb ":$display" -screen 0 "${XVFB_SCREEN:-1280x800x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  ready xdpyinfo -display ":$display" >/dev/null 2>&1 || { echo "Xvfb did not come up on :$display" >&2; kill "$XVFB_PID" 2>/dev/null; return 1; }
  export DISPLAY=":$display"
}
