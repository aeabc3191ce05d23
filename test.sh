#!/usr/bin/env bash
# ./test.sh: installs what is missing, builds, and runs the whole test suite (the desktop tests inside a
# private Xvfb/openbox/PulseAudio/D-Bus desktop). Prints ctest's summary; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

preset=dev
[ -n "${CI:-}" ] && preset=ci
jobs=$(nproc)

echo "== formatting"
scripts/format --check

echo "== build ($preset)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

if [ "${QV_SKIP_ASAN:-0}" != 1 ]; then
  echo "== sanitizer build of the Qt-free libraries (unit tests)"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi

if [ "${QV_SKIP_TSAN:-0}" != 1 ]; then
  echo "== ThreadSanitizer: scene determinism across threads"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  ctest --preset tsan
  echo "== ThreadSanitizer: sound capture started and stopped in a loop"
  scripts/with-desktop ctest --preset tsan-audio
fi

echo "== tests ($preset)"
scripts/with-desktop ctest --preset "$preset" -j "$jobs"
