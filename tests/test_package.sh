#!/usr/bin/env bash
# The Debian package end to end: builds it from the build tree, checks what it
# holds and what it depends on, runs lintian, installs it, starts the
# installed launcher offscreen with a fresh HOME, and removes it again.
# Usage: test_package.sh SOURCE_DIR BUILD_DIR [--sanitized]
# Exit 77 (skipped) when the machine cannot be left as it was.
set -euo pipefail
source_dir=$1
build_dir=$2
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "${3:-}" != "--sanitized" ] || skip "a package is made from an ordinary build, not a sanitizer build"
for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

work=$(mktemp -d /tmp/velinde-package.XXXXXX)
installed=0
panel=0
# Runs dpkg, waiting while another dpkg or apt holds the lock.
dpkg_waiting() {
  local tries=0
  until dpkg "$@" >"$work/dpkg.log" 2>&1; do
    if grep -q "lock" "$work/dpkg.log" && [ $tries -lt 120 ]; then
      tries=$((tries + 1)); sleep 1; continue
    fi
    cat "$work/dpkg.log" >&2
    return 1
  done
}
cleanup() {
  local code=$?
  [ "$panel" = 0 ] || kill -KILL "$panel" 2>/dev/null || true
  if [ "$installed" = 1 ]; then
    dpkg_waiting --purge velinde || echo "could not remove the velinde package" >&2
  fi
  rm -rf "$work"
  exit $code
}
trap cleanup EXIT

echo "== building the package"
deb=$(bash "$source_dir/scripts/package.sh" "$build_dir" "$work/out" | tail -n 1)
[ -f "$deb" ] || fail "no .deb made"
echo "$deb"

echo "== its contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/velinde /usr/lib/velinde/velinde /usr/share/velinde/qss/main.qss \
            /usr/share/velinde/logo.ico /usr/share/applications/velinde.desktop \
            /usr/share/doc/velinde/README.md /usr/share/doc/velinde/copyright \
            /usr/share/doc/velinde/changelog.gz /usr/share/man/man1/velinde.1.gz; do
  grep -qx "$path" "$work/contents" || fail "$path is not in the package"
done
for size in 16 22 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/velinde.png" "$work/contents" || fail "no ${size}x${size} icon"
done
if [ -f "$build_dir/models/ch_PP-OCRv4_rec.onnx" ]; then
  # The rewritten models and the dictionary; not the downloaded tarball.
  for model in ch_PP-OCRv4_rec.onnx ch_PP-OCRv4_rec_w160.onnx ppocr_keys_v1.txt; do
    grep -qx "/usr/share/velinde/models/$model" "$work/contents" || fail "$model (built into models/) is not in the package"
  done
  ! grep -q "\.tgz$" "$work/contents" || fail "the downloaded tarball is in the package"
else
  ! grep -q "^/usr/share/velinde/models" "$work/contents" || fail "models installed though none were built"
fi
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/velinde.desktop"
grep -q '^Name\[zh_CN\]=' "$work/root/usr/share/applications/velinde.desktop" || fail "no Chinese name"
grep -q '^Comment\[zh_CN\]=' "$work/root/usr/share/applications/velinde.desktop" || fail "no Chinese comment"
file "$work/root/usr/share/icons/hicolor/48x48/apps/velinde.png" | grep -q "48 x 48" || fail "the 48x48 icon is not 48x48"
file "$work/root/usr/lib/velinde/velinde" | grep -q "stripped" || fail "the program is not an executable"
file "$work/root/usr/lib/velinde/velinde" | grep -q "not stripped" && fail "the program is not stripped"

echo "== its dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Each library the program links comes from a package that it depends on,
# with a version from the library's symbols, and it depends on nothing else.
objdump -p "$work/root/usr/lib/velinde/velinde" | awk '/NEEDED/ {print $2}' >"$work/needed"
grep -q libQt5Widgets "$work/needed" || fail "the program does not link Qt"
# The package that owns a library's file, under /lib or /usr/lib (merged /usr).
owner() {
  local real candidate
  real=$(readlink -f "$1")
  for candidate in "$1" "$real" "${1#/usr}" "/usr${1#/usr}" "${real#/usr}"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 && return 0
  done
  fail "no package owns $1"
}
expected=$(while read -r lib; do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ {print $NF; exit}')
  [ -n "$path" ] || fail "$lib is not found by ldconfig"
  owner "$path"
done <"$work/needed" | sort -u)
declared=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//; s/:.*//' | sort -u)
[ "$expected" = "$declared" ] || fail "Depends names $(echo $declared), the linked libraries come from $(echo $expected)"
echo "$depends" | grep -q "libqt5widgets5 (>= " || fail "no versioned dependency on Qt"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"
! grep -q "^E: " "$work/lintian.log" || fail "lintian reports errors"

[ "$(id -u)" -eq 0 ] || skip "installing the package needs root; contents, dependencies and lintian passed"
if dpkg-query -W -f='${Status}' velinde 2>/dev/null | grep -q "installed"; then
  skip "a velinde package is installed on this machine already; it is left alone"
fi
# Two suites on one machine must not install and remove it under each other.
exec 9>/tmp/velinde-package-test.lock
flock -w 600 9 || fail "another run holds /tmp/velinde-package-test.lock"

echo "== installing"
installed=1
dpkg_waiting -i "$deb"
[ -x /usr/bin/velinde ] || fail "/usr/bin/velinde is not installed"

# Starts the installed launcher with HOME=$work/home (and XDG_DATA_HOME=$1,
# which may be empty), waits until the panel handles SIGTERM, then asks it to
# end and expects it to close and exit 0. Its output goes to $work/panel.log.
run_panel() {
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$1" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    velinde >"$work/panel.log" 2>&1 &
  panel=$!
  local waited=0
  # SIGTERM is bit 15 of the caught-signal mask once the panel has set up.
  while :; do
    kill -0 "$panel" 2>/dev/null || { cat "$work/panel.log"; fail "the panel ended by itself"; }
    local caught
    caught=$(awk '/^SigCgt/ {print $2}' /proc/$panel/status 2>/dev/null || true)
    (( 0x${caught:-0} & 0x4000 )) && break
    waited=$((waited + 1))
    [ $waited -lt 600 ] || { cat "$work/panel.log"; fail "the panel did not start within 60 s"; }
    sleep 0.1
  done
  kill -TERM "$panel"
  local code=0
  wait "$panel" || code=$?
  panel=0
  cat "$work/panel.log"
  [ $code -eq 0 ] || fail "the panel exited with $code when asked to close"
}

if [ -f "$build_dir/models/ch_PP-OCRv4_rec.onnx" ]; then
  echo "== the installed program finds its recognition model"
  /usr/bin/python3 - "$work/name.png" <<'PY' || fail "could not draw a name to read"
import sys
from PIL import Image, ImageDraw, ImageFont
image = Image.new("RGB", (350, 30), "white")
font = ImageFont.truetype("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 18)
ImageDraw.Draw(image).text((6, 4), "张小凡", fill="black", font=font)
image.save(sys.argv[1])
PY
  read_line=$(env -i PATH=/usr/bin:/bin HOME="$work/recognize-home" LANG=C.UTF-8 velinde --recognize "$work/name.png" --engine local 2>&1) ||
    fail "the installed program could not read with its model: $read_line"
  [ "${read_line%%$'\t'*}" = "张小凡" ] || fail "the installed program read \"$read_line\""
fi

echo "== first start"
mkdir -p "$work/home"
run_panel ""
folder="$work/home/.local/share/velinde"
cmp "$folder/qss/main.qss" /usr/share/velinde/qss/main.qss || fail "no style sheet laid"
cmp "$folder/logo.ico" /usr/share/velinde/logo.ico || fail "no icon laid"
grep -qF "a new customer workbook with example labels: $folder/datas/客户信息.xlsx" "$work/panel.log" || fail "the panel did not say where the workbook is"
/usr/bin/python3 - "$folder/datas/客户信息.xlsx" <<'PY' || fail "the example workbook is not as expected"
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
row = [c.value for c in ws[1]]
assert row == ["微信", "姓", "名", None, "职位", "留言", "手机号", "家庭住址", "评分"], row
assert ws.max_row == 1, ws.max_row
PY
ls "$folder/standby/"*.xlsx >/dev/null 2>&1 || fail "closing made no backup"

echo "== second start: the user's files are kept"
echo "/* mine */ QWidget { color: #123456; }" >>"$folder/qss/main.qss"
cp "$folder/qss/main.qss" "$work/edited.qss"
cp "$folder/datas/客户信息.xlsx" "$work/workbook.xlsx"
rm "$folder/logo.ico"
run_panel ""
cmp "$folder/qss/main.qss" "$work/edited.qss" || fail "the edited style sheet was replaced"
cmp "$folder/datas/客户信息.xlsx" "$work/workbook.xlsx" || fail "the workbook was replaced"
[ -f "$folder/logo.ico" ] || fail "a missing icon was not laid again"
! grep -q "a new customer workbook" "$work/panel.log" || fail "a second example workbook was announced"

echo "== XDG_DATA_HOME"
run_panel "$work/xdg"
[ -f "$work/xdg/velinde/qss/main.qss" ] && [ -f "$work/xdg/velinde/datas/客户信息.xlsx" ] || fail "XDG_DATA_HOME was not followed"

echo "== removal"
dpkg_waiting -r velinde
installed=0
dpkg_waiting --purge velinde
[ ! -e /usr/bin/velinde ] && [ ! -e /usr/lib/velinde ] && [ ! -e /usr/share/velinde ] || fail "files left after removal"
cmp "$folder/qss/main.qss" "$work/edited.qss" || fail "removal touched the data folder"
[ -f "$folder/datas/客户信息.xlsx" ] && [ -f "$work/xdg/velinde/logo.ico" ] || fail "removal touched the data folder"
echo "== passed"
