#!/usr/bin/env bash
# The panel's idle cost with the Win32 backend, under Wine: the portable
# velinde.exe of this tree (and of any other portable folders given, for
# example one built from an earlier commit) runs in a working folder with the
# local engine chosen, while a window that is no chat (Wine's notepad) is in
# front. Prints per program the share of one core that velinde.exe took over
# VELINDE_IDLE_S seconds (60 by default), and what the Wine server took
# meanwhile beyond what it takes with notepad alone.
# Usage: bench/idle-wine.sh [OTHER_PORTABLE_DIR...]   (after scripts/build-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${VELINDE_IDLE_S:-60}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
programs=("$root/build-windows/stage/velinde-$version-windows-x64" "$@")

work=$(mktemp -d)
source tests/runners/wine.sh
cleanup() {
  stop_wine
  rm -rf "$work"
}
trap cleanup EXIT
start_wine "$work" --wm

# CPU seconds of a process, from /proc: user and system time in clock ticks.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0; }
share() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { printf "%.3f", 100 * (b - a) / s }'; }

"$wine" notepad >/dev/null 2>&1 &
sleep 5
server=$(pgrep -n wineserver)
before=$(cpu "$server")
sleep "$seconds"
alone=$(share "$before" "$(cpu "$server")" "$seconds")
echo "wineserver with notepad alone: $alone% of a core"

for portable in "${programs[@]}"; do
  folder=$work/run
  rm -rf "$folder"
  cp -r "$portable" "$folder"
  mkdir -p "$folder/datas"
  printf '[recognition]\nengine=local\n' >"$folder/datas/settings.ini"
  /usr/bin/python3 - "$folder/datas/客户信息.xlsx" <<'PY'
import sys, openpyxl
wb = openpyxl.Workbook()
for row in (["微信", "电话", "备注"], ["张三", 13800138000, "老客户"]):
    wb.active.append(row)
wb.save(sys.argv[1])
PY
  (cd "$folder" && exec "$wine" velinde.exe >/dev/null 2>&1) &
  sleep 10
  # notepad back in front, as the user goes on in another program
  "$wine" notepad >/dev/null 2>&1 &
  sleep 5
  panel=$(pgrep -n -f 'velinde\.exe')
  p0=$(cpu "$panel")
  s0=$(cpu "$server")
  sleep "$seconds"
  p1=$(cpu "$panel")
  s1=$(cpu "$server")
  echo "$portable idle_core_percent $(share "$p0" "$p1" "$seconds") wineserver_percent $(share "$s0" "$s1" "$seconds") (over $seconds s, no chat in front)"
  kill "$panel" 2>/dev/null || true
  sleep 2
done
