#!/usr/bin/env bash
# Sets up, builds, and starts the panel in its working folder run/, which
# holds datas/, qss/ and logo.ico.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p run/datas run/qss
cp -n install/qss/main.qss run/qss/ 2>/dev/null || true
cp -n install/logo.ico run/ 2>/dev/null || true
cd run
exec ../build/velinde "$@"
