#!/usr/bin/env bash
# Builds everything and runs every test, with the services the tests talk to
# (scripts/with-services.sh: a virtual X display, a private PipeWire session).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

# Extra arguments go to ctest (e.g. -R tst_filehelper to run one topic).
bash scripts/with-services.sh ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
