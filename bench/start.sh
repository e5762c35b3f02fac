#!/usr/bin/env bash
# Start-up side by side: the panel of this build, and of any other builds
# given (for example one built from an earlier commit in a git worktree),
# started in turn beside a stand-in chat under Xvfb and openbox, with the
# local engine chosen and a small workbook.
# Usage: bench/start.sh [RUNS [OTHER_VELINDE...]]   (after scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
shift || true
template=$(mktemp -d)
trap 'rm -rf "$template"' EXIT
mkdir -p "$template/datas" "$template/qss"
cp install/qss/main.qss "$template/qss/main.qss"
cp install/logo.ico "$template/logo.ico"
printf '[recognition]\nengine=local\n' >"$template/datas/settings.ini"
# The chat's partner, with a number that showing the row writes back as text.
/usr/bin/python3 - "$template/datas/客户信息.xlsx" <<'PY'
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["微信", "电话", "备注"])
ws.append(["张三", 13800138000, "老客户"])
ws.append(["李四", 13900139000, "要发票"])
wb.save(sys.argv[1])
PY
exec bash tests/runners/run_with_xvfb.sh --wm build/bench/bench_start build/tests/harness/standin_chat "$template" "$runs" \
  "$PWD/build/velinde" "$@"
