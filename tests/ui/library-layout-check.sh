#!/usr/bin/env bash
# Runs the library's scene test, then checks with Python the library it left
# at the default place in the test's home.
set -uo pipefail
"$@" || exit $?
exec python3 "$(dirname "$0")/library_layout_check.py" "$HOME/MorvProjects"
