#!/usr/bin/env bash
# Builds the application (installing what it needs) and starts it. Arguments go
# to the program; relative paths among them mean the caller's folder.
set -euo pipefail
caller=$(pwd)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
args=()
for a in "$@"; do
  case "$a" in
    -*|/*) args+=("$a") ;;
    *) args+=("$caller/$a") ;;
  esac
done
bash "$repo/scripts/setup.sh" rezivarivo
exec "$repo/build/src/app/rezivarivo" "${args[@]}"
