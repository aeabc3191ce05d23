#!/usr/bin/env bash
# ./test.sh [STAGE…]: installs what is missing, builds, and runs the whole test suite (the desktop tests
# inside a private Xvfb/openbox/PulseAudio/D-Bus desktop). Prints ctest's summaries; exits non-zero on
# any failure. Without arguments every stage runs, in this order:
#   format  the formatting check
#   asan    AddressSanitizer + UBSan build of the Qt-free libraries: unit, media, GL and desktop tests;
#           and of the web client (Qt): its unit tests
#   tsan    ThreadSanitizer build: scene determinism, every capture and platform-layer test
#   tests   the developer (or, with CI set, the CI) build and the whole suite
# Stages are independent, so a CI can run them as parallel jobs ("./test.sh asan", "./test.sh tests").
# QV_SKIP_ASAN=1 / QV_SKIP_TSAN=1 leave the sanitizer stages out of a full run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

preset=dev
[ -n "${CI:-}" ] && preset=ci
jobs=$(nproc)

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
  stages=(format)
  [ "${QV_SKIP_ASAN:-0}" != 1 ] && stages+=(asan)
  [ "${QV_SKIP_TSAN:-0}" != 1 ] && stages+=(tsan)
  stages+=(tests)
fi

for stage in "${stages[@]}"; do
  case "$stage" in
  format)
    echo "== formatting"
    scripts/format --check
    ;;
  asan)
    echo "== sanitizer build of the Qt-free libraries"
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$jobs"
    echo "== AddressSanitizer + UBSan: unit tests"
    ctest --preset asan -j "$jobs"
    echo "== AddressSanitizer + UBSan: media and GL tests"
    ctest --preset asan-media -j "$jobs"
    ctest --preset asan-gl -j "$jobs"
    echo "== AddressSanitizer + UBSan: desktop tests"
    scripts/with-desktop ctest --preset asan-desktop -j "$jobs"
    echo "== AddressSanitizer + UBSan: the web client"
    cmake --preset asan-web >/dev/null
    cmake --build --preset asan-web -j "$jobs"
    ctest --preset asan-web -j "$jobs"
    ;;
  tsan)
    echo "== ThreadSanitizer build"
    cmake --preset tsan >/dev/null
    cmake --build --preset tsan -j "$jobs"
    echo "== ThreadSanitizer: scene determinism across threads"
    ctest --preset tsan
    echo "== ThreadSanitizer: capture and the platform layer (sound start/stop loop included)"
    scripts/with-desktop ctest --preset tsan-platform -j "$jobs"
    ;;
  tests)
    echo "== build ($preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== tests ($preset)"
    scripts/with-desktop ctest --preset "$preset" -j "$jobs"
    ;;
  *)
    echo "test.sh: unknown stage '$stage' (format, asan, tsan, tests)" >&2
    exit 2
    ;;
  esac
done
