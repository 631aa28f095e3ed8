#!/usr/bin/env bash
# Builds the application (installing what it needs) and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
exec build/src/app/rezivarivo "$@"
