#!/usr/bin/env bash
# ./run.sh: installs what is missing, builds, and starts Quorvane on your X11 desktop.
# (The record-and-export demo is scripts/demo.)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
exec build/dev/program/quorvane "$@"
