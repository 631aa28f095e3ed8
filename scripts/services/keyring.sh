#!/usr/bin/env bash
# A Secret Service of its own for one test: a fresh HOME, a private D-Bus
# session and gnome-keyring unlocked in it, so the secret store's files are
# the test's alone and nothing of the machine's keyring is touched.
#   bash scripts/services/keyring.sh <command...>         with a secret store
#   bash scripts/services/keyring.sh --none <command...>  with none at all
# The command sees RV_SECRET_STORE=store, none or unavailable (no daemon here).
# Sourced by with-services.sh it starts nothing: the tests that need a store
# run through this script themselves.
if [[ "${BASH_SOURCE[0]}" != "$0" ]]; then
  return 0
fi
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  shift
  keyring_log="$HOME/keyring.log"
  printf '%s' "rv-test-unlock" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$keyring_log" 2>&1 &
  daemon=$!
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
      break
    fi
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"
fi

mode=store
if [ "${1:-}" = --none ]; then
  mode=none
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--none] <command...>" >&2; exit 2; }

home=$(mktemp -d /tmp/rv-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if [ "$mode" = none ] || ! command -v gnome-keyring-daemon >/dev/null || ! command -v dbus-run-session >/dev/null; then
  if [ "$mode" = store ]; then
    echo "[keyring.sh] gnome-keyring-daemon or dbus-run-session missing" >&2
    mode=unavailable
  fi
  # A bus address that leads nowhere: no store can answer, none is started.
  export RV_SECRET_STORE=$mode DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus"
  status=0
  "$@" || status=$?
  exit "$status"
fi
export RV_SECRET_STORE=store
status=0
dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside "$@" || status=$?
exit "$status"
