# Sourced by the scripts that run Windows programs under Wine.
# start_wine WORK [--wm] starts a private Xvfb display (XVFB_SCREEN as in
# xvfb.sh), openbox on it with --wm, and a fresh Wine prefix in WORK; it
# exports DISPLAY and WINEPREFIX. stop_wine ends them again. $wine is Wine's
# 64-bit loader and $wineserver its server.
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wine_work= wine_xvfb= wine_openbox=

start_wine() {
  wine_work=$1
  start_xvfb $(( 200 + RANDOM % 500 ))
  wine_xvfb=$XVFB_PID
  if [ "${2:-}" = --wm ]; then
    openbox >/dev/null 2>&1 &
    wine_openbox=$!
  fi
  export WINEPREFIX="$wine_work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine" wineboot --init >/dev/null 2>&1 || true
}

stop_wine() {
  if [ -n "$wine_work" ]; then WINEPREFIX="$wine_work/prefix" "$wineserver" -k >/dev/null 2>&1 || true; fi
  if [ -n "$wine_openbox" ]; then kill "$wine_openbox" 2>/dev/null || true; fi
  if [ -n "$wine_xvfb" ]; then kill "$wine_xvfb" 2>/dev/null || true; fi
}
