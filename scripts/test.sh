#!/usr/bin/env bash
# Builds everything and runs every test. Starts the services the tests talk to
# (a virtual X display, a private PipeWire session) and stops them afterwards.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

work=$(mktemp -d /tmp/rezivarivo-test.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${RV_SERVICES_STOP:-}" ] && eval "$RV_SERVICES_STOP" || true
  rm -rf "$work"
}
trap cleanup EXIT

# Tests must never touch the real user's settings or data.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# A virtual display for what draws: the offscreen platform cannot render
# custom scene-graph geometry, Xvfb with Mesa's software renderer can.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done

# Further services (audio server) hook in here; each script exports what the
# tests need and may set RV_SERVICES_STOP.
for svc in scripts/services/*.sh; do
  [ -f "$svc" ] && source "$svc"
done

# Extra arguments go to ctest (e.g. -R tst_filehelper to run one topic).
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE tsan "$@"
