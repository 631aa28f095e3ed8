# Sourced by scripts/test.sh (bash, set -euo pipefail, "$work" and "pids" set):
# a private PipeWire session with one null sink and one virtual source, so the
# audio tests run against a real server without touching the machine's own.
rv_pw_start() {
  local rt="$work/pw-runtime"
  mkdir -p "$rt"
  chmod 700 "$rt"
  export XDG_RUNTIME_DIR="$rt" PIPEWIRE_RUNTIME_DIR="$rt"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/bus"
  # The session manager remembers defaults and volumes; keep that in "$work".
  export XDG_STATE_HOME="$work/pw-state"
  mkdir -p "$XDG_STATE_HOME"
  # No PulseAudio shim or session-wide config of the host may leak in.
  unset PIPEWIRE_REMOTE PULSE_SERVER

  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
    >"$work/dbus.log" 2>&1 &
  pids+=($!)
  local i
  for i in $(seq 50); do [ -S "$rt/bus" ] && break; sleep 0.1; done

  pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  for i in $(seq 50); do [ -S "$rt/pipewire-0" ] && break; sleep 0.1; done
  if [ ! -S "$rt/pipewire-0" ]; then
    echo "[pipewire.sh] pipewire did not start; audio server tests will skip" >&2
    return 0
  fi
  # The session manager's idle-suspend script sends its command to nodes that
  # tests have already destroyed and crashes (wireplumber 0.4.13); a private
  # copy of the file that loads it, without that one line, keeps it out.
  local wp_conf="$XDG_CONFIG_HOME/wireplumber/main.lua.d"
  if [ -f /usr/share/wireplumber/main.lua.d/90-enable-all.lua ]; then
    mkdir -p "$wp_conf"
    grep -v 'load_script("suspend-node.lua")' /usr/share/wireplumber/main.lua.d/90-enable-all.lua \
      >"$wp_conf/90-enable-all.lua"
  fi
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)

  export RV_PW_SINK=rv-test-sink RV_PW_SOURCE=rv-test-source
  # linger keeps the nodes after pw-cli exits; a node never suspended is never
  # torn down under the session manager while a test runs (it crashes on that).
  pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$RV_PW_SINK
      node.description=\"ReziVarivo Test Sink\" media.class=Audio/Sink object.linger=true session.suspend-timeout-seconds=0
      audio.channels=2 audio.position=[ FL FR ] audio.rate=48000 }" >/dev/null
  pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$RV_PW_SOURCE
      node.description=\"ReziVarivo Test Source\" media.class=Audio/Source/Virtual object.linger=true session.suspend-timeout-seconds=0
      audio.channels=2 audio.position=[ FL FR ] audio.rate=48000 }" >/dev/null

  # Ready when both nodes exist and the session manager has chosen defaults.
  for i in $(seq 100); do
    if pw-cli ls Node 2>/dev/null | grep -q "\"$RV_PW_SINK\"" &&
       pw-cli ls Node 2>/dev/null | grep -q "\"$RV_PW_SOURCE\"" &&
       pw-metadata 0 default.audio.sink 2>/dev/null | grep -q "$RV_PW_SINK"; then
      return 0
    fi
    sleep 0.1
  done
  echo "[pipewire.sh] test nodes did not appear; audio server tests may skip" >&2
}

if command -v pipewire >/dev/null && command -v wireplumber >/dev/null && command -v dbus-daemon >/dev/null; then
  rv_pw_start
else
  echo "[pipewire.sh] pipewire, wireplumber or dbus missing; audio server tests will skip" >&2
fi
