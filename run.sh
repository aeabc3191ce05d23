#!/usr/bin/env bash
# ./run.sh: installs what is missing, builds, and starts Quorvane on your X11 desktop.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"

if [ -x build/dev/app/quorvane ]; then
  exec build/dev/app/quorvane "$@"
fi
if [ -x build/dev/tools/qv-record ] && [ -x build/dev/tools/qv-export ]; then
  exec scripts/demo "$@"
fi
echo "Quorvane is built, but neither the application nor the record-and-export demo exists yet." >&2
exit 1
