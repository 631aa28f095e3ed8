#!/usr/bin/env bash
# Runs one command with the services the tests and the interface benchmark
# talk to: a virtual X display and a private PipeWire session, under a
# temporary HOME. Stops them afterwards and returns the command's status.
#   bash scripts/with-services.sh build/bench/ui
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ $# -gt 0 ] || { echo "usage: $0 <command...>" >&2; exit 2; }

work=$(mktemp -d /tmp/rezivarivo-test.XXXXXX)
pids=()
cleanup() {
  # Last started, first stopped, each gone before the next: the session
  # manager crashes when the audio server's nodes vanish under it, and bash
  # then reports the crash as if a test had failed.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  [ -n "${RV_SERVICES_STOP:-}" ] && eval "$RV_SERVICES_STOP" || true
  rm -rf "$work"
}
trap cleanup EXIT

# Tests must never touch the real user's settings or data.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# A virtual display for what draws: the offscreen platform cannot render
# custom scene-graph geometry, Xvfb with Mesa's software renderer can. Without
# auto-repeat (-r): a key the tests type stays down until its release comes,
# and on a loaded machine that can take longer than the repeat delay, which
# typed the key again and again into a field.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -r >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done

# Further services (audio server) hook in here; each script exports what the
# commands need and may set RV_SERVICES_STOP.
for svc in scripts/services/*.sh; do
  [ -f "$svc" ] && source "$svc"
done

status=0
"$@" || status=$?
exit "$status"
