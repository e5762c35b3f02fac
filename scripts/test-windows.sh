#!/usr/bin/env bash
# Proves the Windows build under Wine, on a private Xvfb display with openbox:
# the unit tests cross-built as .exe, the portable ZIP end to end (the panel
# docks beside a stand-in chat, reads its name with the local engine, shows
# that customer and pastes a phrase filled from the row) at 100% and 150%
# display scale, for WeChat 3.9 and, with copies of the stand-in named as each
# program, the clients of 2026 (WeChat 4's main and chat windows, WeCom, QQ
# NT, DingTalk, Qianniu), and no panel beside windows that are never chats;
# team mode against a throw-away PostgreSQL cluster on 127.0.0.1 (the panel
# shows a customer's note from the server, and a change made there); then the
# installer's silent install, first start and silent uninstall.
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
for p in xvfb openbox x11-utils fonts-wqy-microhei python3-openpyxl wine wine64 postgresql-15; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # The team case starts a cluster of its own; the package's usual cluster
  # would only be a server left running (as in scripts/setup.sh).
  if [ ! -e /etc/postgresql-common/createcluster.d/velinde.conf ]; then
    $sudo mkdir -p /etc/postgresql-common/createcluster.d
    echo "create_main_cluster = false" | $sudo tee /etc/postgresql-common/createcluster.d/velinde.conf >/dev/null
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The team case sets its server up with the Linux program's administrator
# commands.
velinde_linux=$root/build/velinde
[ -x "$velinde_linux" ] || bash scripts/setup.sh

build=$root/build-windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/velinde-$version-windows-x64.zip
setup=$build/velinde-$version-setup.exe
tests=$build/windows-tests

work=$(mktemp -d)
source tests/runners/wine.sh

# The team case's server, a throw-away cluster. initdb refuses root, so as
# root the cluster's programs run as the postgres user, in a folder of its own.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pg_root=
as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$pg_root" && runuser -u postgres -- "$@")
  else
    (cd "$pg_root" && "$@")
  fi
}
stop_pg() {
  [ -n "$pg_root" ] || return 0
  local postmaster=
  if [ -e "$pg_root/data/postmaster.pid" ]; then
    postmaster=$(head -n 1 "$pg_root/data/postmaster.pid")
    as_postgres "$pg_bin/pg_ctl" -D "$pg_root/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
  fi
  # A server that would not stop: its postmaster, by the id it wrote; its
  # backends end with it.
  if [ -n "$postmaster" ] && kill -0 "$postmaster" 2>/dev/null; then
    kill -9 "$postmaster" 2>/dev/null || true
  fi
  rm -rf "$pg_root"
  pg_root=
}

cleanup() {
  stop_wine
  stop_pg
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

# A workbook of the rows the driver prints, one a line, tab between cells.
tsv_to_xlsx() {
  /usr/bin/python3 - "$2" "$1" <<'PY'
import sys, openpyxl
wb = openpyxl.Workbook()
with open(sys.argv[2], encoding="utf-8") as rows:
    for line in rows:
        if line.strip():
            wb.active.append(line.rstrip("\n").split("\t"))
wb.save(sys.argv[1])
PY
}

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
  tsv_to_xlsx "$work/rows.tsv" "$data/datas/客户信息.xlsx"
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

echo "== team mode against PostgreSQL on 127.0.0.1"
# The administrator sets the team up with the Linux program (--team-init,
# --team-import of the workbook of the customer the stand-in shows,
# --team-add-agent); the portable panel logs in as the agent, its password in
# PGPASSWORD, which libpq reads when the credential store holds none. Once the
# panel shows the customer's note, the driver asks for a change of it
# (team-edit.request) and the administrator makes it with psql; the panel
# must show it within 30 s.
team_case() {
  local data=$work/team port admin_uri out driver name value answer
  local admin_pw=admin-secret agent_pw=agent1-secret team_name=北京
  [ -x "$pg_bin/initdb" ] || { echo "FAIL team: no PostgreSQL server (/usr/lib/postgresql/*/bin/initdb)"; return 1; }
  [ -x "$velinde_linux" ] || { echo "FAIL team: no $velinde_linux"; return 1; }
  pg_root=$(mktemp -d /tmp/velinde-pg-XXXXXX)
  [ "$(id -u)" -ne 0 ] || chown postgres:postgres "$pg_root"
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  out=$(as_postgres "$pg_bin/initdb" -D "$pg_root/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 --no-sync 2>&1) || { echo "FAIL team: initdb: $out"; return 1; }
  as_postgres "$pg_bin/pg_ctl" -D "$pg_root/data" -l "$pg_root/log" -w -t 120 \
    -o "-p $port -k $pg_root -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 2>&1 ||
    { echo "FAIL team: the server does not start: $(tail -n 5 "$pg_root/log" 2>/dev/null)"; return 1; }
  # The administrator as the user guide has it: owns the database and may
  # create roles, no superuser.
  out=$(as_postgres "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_root" -p "$port" -U postgres -d postgres \
    -c "CREATE ROLE velinde_admin LOGIN CREATEROLE PASSWORD '$admin_pw'" -c "CREATE DATABASE velinde OWNER velinde_admin" 2>&1) ||
    { echo "FAIL team: the administrator and the database: $out"; return 1; }
  echo "ok team a PostgreSQL $("$pg_bin/postgres" --version | sed -n 's/^postgres (PostgreSQL) \([^ ]*\).*/\1/p') server runs on 127.0.0.1:$port"

  admin_uri="postgresql://velinde_admin@127.0.0.1:$port/velinde?sslmode=disable"
  (cd "$work" && "$wine" "$tests/e2e_windows.exe" --team-rows) | tr -d '\r' >"$work/team-rows.tsv"
  tsv_to_xlsx "$work/team-rows.tsv" "$work/team.xlsx"
  out=$(PGPASSWORD=$admin_pw PGCONNECT_TIMEOUT=10 "$velinde_linux" --team-init "$admin_uri" 2>&1) &&
    out=$(PGPASSWORD=$admin_pw PGCONNECT_TIMEOUT=10 "$velinde_linux" --team-import "$admin_uri" "$work/team.xlsx" \
      --team "$team_name" 2>&1) &&
    out=$(echo "$agent_pw" | PGPASSWORD=$admin_pw PGCONNECT_TIMEOUT=10 "$velinde_linux" --team-add-agent "$admin_uri" agent1 \
      --team "$team_name" 2>&1) ||
    { echo "FAIL team: setting the team up with $velinde_linux: $out"; return 1; }
  echo "ok team the team $team_name holds the workbook's customers, and agent1 belongs to it"

  # Only the server; the agent's password never goes into the file.
  mkdir -p "$data/datas"
  printf '[team]\nserver = postgresql://agent1@127.0.0.1:%s/velinde?sslmode=disable\n' "$port" >"$data/datas/settings.ini"
  (cd "$work" && PGPASSWORD=$agent_pw "$wine" "$tests/e2e_windows.exe" "$(winpath "$portable")" "$(winpath "$data")" \
    "$(winpath "$clients/WeChat.exe")" --team --chat 0,0,700,600 --timeout 120 --case-timeout 30) |
    tee "$work/e2e-team.txt" &
  driver=$!
  while [ ! -e "$data/team-edit.request" ] && kill -0 "$driver" 2>/dev/null; do sleep 0.2; done
  if [ -e "$data/team-edit.request" ]; then
    IFS=$'\t' read -r name value <"$data/team-edit.request"
    # As the administrator over TCP, as any client of the server would: the
    # triggers stamp the value and notify the team's panels.
    if answer=$(printf '%s\n' "UPDATE velinde.cell SET value = :'value' FROM velinde.customer c" \
      "WHERE c.id = customer_id AND c.chat_name = :'name' AND position = 2;" |
      PGPASSWORD=$admin_pw PGCLIENTENCODING=UTF8 "$pg_bin/psql" -X -v ON_ERROR_STOP=1 -v name="$name" -v value="$value" \
        "$admin_uri" 2>&1) && [ "$answer" = "UPDATE 1" ]; then
      echo ok >"$data/team-edit.done.tmp"
    else
      echo "the UPDATE as velinde_admin said: ${answer//$'\n'/ }" >"$data/team-edit.done.tmp"
    fi
    mv "$data/team-edit.done.tmp" "$data/team-edit.done"
  fi
  wait "$driver" || true
  grep -q '^PASSED' "$work/e2e-team.txt"
}
check team_case
# The server goes now, not only at the exit.
stop_pg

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
