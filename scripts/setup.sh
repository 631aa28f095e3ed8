#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (as root), fetches the
# pinned npm assets and builds into build/ (or the folder RV_BUILD_DIR names).
# Every step is skipped when its result is already there, so running it again
# costs only an incremental build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  qt6-translations-l10n
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qt-labs-settings qml6-module-qt-labs-platform qml6-module-qttest
  libgl1-mesa-dri libegl1 libgl-dev xvfb xauth fonts-dejavu-core
  pipewire pipewire-bin wireplumber dbus libpipewire-0.3-dev
  wabt ffmpeg sox libkissfft-dev libebur128-dev xdotool desktop-file-utils
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  qtkeychain-qt6-dev gnome-keyring dbus-bin dbus-daemon python3 openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci wipes node_modules, so only run it when the lock file changed.
stamp=node_modules/.rezivarivo-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "[setup] npm ci"
  npm ci --ignore-scripts --no-audit --no-fund
  echo "$want" > "$stamp"
fi

# The sanitizer runs of scripts/test.sh build into folders of their own,
# named by RV_BUILD_DIR, with the sanitizer RV_SANITIZE names (address or
# thread); the program and the plain tests build into build/.
dir=${RV_BUILD_DIR:-build}
sanitize=${RV_SANITIZE:-}

# A build folder copied along with a checkout still points at the folder it
# was configured for and would build that one: configure again when its cache
# names another source folder.
here=$(pwd -P)
cached=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$cached" ] && [ "$(cd "$cached" 2>/dev/null && pwd -P)" != "$here" ]; then
  echo "[setup] $dir/ was configured for $cached; configuring it for $here"
  rm -rf "$dir"
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV_SANITIZE="$sanitize"
fi
# Arguments name the targets to build (run.sh builds only the program);
# without any, everything is built: the program, the tests and the benchmarks.
# --no-build stops after the configuration.
if [ "${1:-}" = "--no-build" ]; then
  exit 0
elif [ $# -gt 0 ]; then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
