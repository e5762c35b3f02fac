#!/usr/bin/env bash
# Proves the Windows build under Wine, on a private Xvfb display with openbox:
# the unit tests cross-built as .exe, the portable ZIP end to end (the panel
# docks beside a stand-in chat, reads its name with the local engine, shows
# that customer and pastes a phrase filled from the row) at 100% and 150%
# display scale, for WeChat 3.9 and, with copies of the stand-in named as each
# program, the clients of 2026 (WeChat 4's main and chat windows, WeCom, QQ
# NT, DingTalk, Qianniu), and no panel beside windows that are never chats;
# then the installer's silent install, first start and silent uninstall.
# Builds first with scripts/build-windows.sh. A table of the windows played
# and, last, a line of figures close the output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_log=$(mktemp)
bash scripts/build-windows.sh | tee "$build_log"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in xvfb openbox x11-utils fonts-wqy-microhei python3-openpyxl wine wine64; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=$root/build-windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/velinde-$version-windows-x64.zip
setup=$build/velinde-$version-setup.exe
tests=$build/windows-tests

work=$(mktemp -d)
source tests/runners/wine.sh
cleanup() {
  stop_wine
  rm -rf "$work"
}
trap cleanup EXIT
XVFB_SCREEN=1920x1080x24 start_wine "$work" --wm
# Chinese shows as boxes unless a CJK font is visible to Wine.
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
failures=0
check() { if "$@"; then :; else failures=$((failures + 1)); fi; }

# The portable folder, unzipped where the user may write.
portable=$work/portable
mkdir -p "$portable"
/usr/bin/python3 -m zipfile -e "$zip" "$portable"
portable=$(echo "$portable"/velinde-*)

echo "== unit tests under Wine"
# Beside the portable program, so that they find its DLLs and Qt's plugins.
for test in "$tests"/test_*.exe; do
  cp "$test" "$portable/"
  name=$(basename "$test")
  if (cd "$portable" && "$wine" "$name" --gtest_brief=1); then echo "ok $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
  rm -f "$portable/$name"
done

# The stand-in chat as each client's program: a window's program is the file
# name of its process.
clients=$work/clients
mkdir -p "$clients"
for program in Weixin WXWork QQ DingTalk AliWorkbench chrome WeChat; do
  cp "$tests/standin_chat_win32.exe" "$clients/$program.exe"
done

# A workbook of every customer the stand-ins show (the driver names them),
# and the end-to-end driver, at a display scale; the stand-in chat is as
# large as a chat program lays itself out at that scale.
end_to_end() {
  local dpi=$1 data=$work/data-$1
  mkdir -p "$data/datas"
  (cd "$work" && "$wine" "$tests/e2e_windows.exe" --workbook-rows) | tr -d '\r' >"$work/rows.tsv"
  /usr/bin/python3 - "$data/datas/客户信息.xlsx" "$work/rows.tsv" <<'PY'
import sys, openpyxl
wb = openpyxl.Workbook()
with open(sys.argv[2], encoding="utf-8") as rows:
    for line in rows:
        if line.strip():
            wb.active.append(line.rstrip("\n").split("\t"))
wb.save(sys.argv[1])
PY
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wineserver" -w # the new scale applies to processes started from now on
  echo "== end to end at $((dpi * 100 / 96))%"
  (cd "$work" && "$wine" "$tests/e2e_windows.exe" "$(winpath "$portable")" "$(winpath "$data")" \
     "$(winpath "$clients/WeChat.exe")" --clients "$(winpath "$clients")" \
     --chat "0,0,$((700 * dpi / 96)),$((600 * dpi / 96))" --timeout 120 --case-timeout 40) |
    tee "$work/e2e-$dpi.txt"
  grep -q '^PASSED' "$work/e2e-$dpi.txt"
}
check end_to_end 96
check end_to_end 144
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
"$wineserver" -w

echo "== the installer"
installer() {
  local programs data appdata localappdata
  "$wine" "$(winpath "$setup")" /S
  "$wineserver" -w
  appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
  localappdata=$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
  programs=$("$wine" winepath -u "$localappdata\\Programs\\Velinde" 2>/dev/null)
  data=$("$wine" winepath -u "$appdata\\Velinde" 2>/dev/null)
  [ -x "$programs/velinde.exe" ] || { echo "FAIL installed: no $programs/velinde.exe"; return 1; }
  echo "ok installed into $localappdata\\Programs\\Velinde"
  # As the Start-menu shortcut starts it: in the data folder, with the example.
  (cd "$data" && timeout 60 "$wine" "$programs/velinde.exe" --example-workbook >/dev/null 2>&1 &)
  for _ in $(seq 600); do [ -e "$data/datas/客户信息.xlsx" ] && [ -e "$data/qss/main.qss" ] && break; sleep 0.1; done
  [ -e "$data/datas/客户信息.xlsx" ] || { echo "FAIL first start: no workbook in $data/datas"; return 1; }
  [ -e "$data/qss/main.qss" ] && [ -e "$data/logo.ico" ] || { echo "FAIL first start: no style sheet or icon in $data"; return 1; }
  echo "ok the first start lays out the data folder $appdata\\Velinde"
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wine" "$localappdata\\Programs\\Velinde\\uninstall.exe" /S
  "$wineserver" -w
  for _ in $(seq 100); do [ -e "$programs/velinde.exe" ] || break; sleep 0.1; done
  [ ! -e "$programs/velinde.exe" ] || { echo "FAIL uninstall: $programs/velinde.exe is still there"; return 1; }
  [ -e "$data/datas/客户信息.xlsx" ] || { echo "FAIL uninstall: the data folder went too"; return 1; }
  echo "ok the uninstaller keeps the data folder"
}
check installer

echo "== the windows played (program, kind of window, scale, session list, docked, right name)"
for dpi in 96 144; do sed -n 's/^table //p' "$work/e2e-$dpi.txt" 2>/dev/null || true; done

times=$(grep '^libraries: ' "$build_log" || true)
panel=$(sed -n 's/^start_to_panel_ms //p' "$work/e2e-96.txt" 2>/dev/null | head -1)
echo "$([ $failures -eq 0 ] && echo PASSED || echo "FAILED ($failures)"): build $times; ZIP $(stat -c %s "$zip") bytes; start to panel shown under Wine ${panel:-?} ms"
[ $failures -eq 0 ]
