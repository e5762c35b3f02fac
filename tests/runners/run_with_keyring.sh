#!/usr/bin/env bash
# Runs a program in a private D-Bus session with an unlocked GNOME keyring,
# so that the Secret Service is there to use. Usage: run_with_keyring.sh PROGRAM [ARGS...]
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
exec env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" \
  dbus-run-session -- bash -c '
    echo -n test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec "$@"' keyring "$@"
