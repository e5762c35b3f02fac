#!/usr/bin/env bash
# Sets up, builds, and starts the panel in its working folder run/, which
# holds datas/, qss/ and logo.ico.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p run/datas run/qss
cp install/qss/main.qss run/qss/main.qss
cp install/logo.ico run/logo.ico
# A newcomer starts with labels to see; an existing workbook is never touched.
if [ ! -e "run/datas/客户信息.xlsx" ]; then
  /usr/bin/python3 scripts/seed_workbook.py "run/datas/客户信息.xlsx"
fi
cd run
exec ../build/velinde "$@"
