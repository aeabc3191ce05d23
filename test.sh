#!/usr/bin/env bash
# ./test.sh [STAGE…]: installs what is missing, builds, and runs the whole test suite (each desktop and UI
# test on a private Xvfb/openbox/PulseAudio/D-Bus desktop of its own, from a pool of one desktop per job
# that scripts/with-desktop starts, so they run side by side). Prints ctest's summaries; exits non-zero on
# any failure. Without arguments every stage runs, in this order:
#   format  the formatting check
#   asan    AddressSanitizer + UBSan build of the Qt-free libraries: unit, media, GL and desktop tests;
#           and of the web client (Qt): its unit tests
#   tsan    ThreadSanitizer build: scene determinism, every capture and platform-layer test
#   tests   the developer (or, with CI set, the CI) build and the whole suite
# Stages are independent, so a CI can run them as parallel jobs ("./test.sh asan", "./test.sh tests").
# QV_SKIP_ASAN=1 / QV_SKIP_TSAN=1 leave the sanitizer stages out of a full run. QV_TEST_JOBS sets how many
# tests run at once (the default is the number of CPUs) and QV_TEST_DESKTOPS how many desktops the pool
# has (default half the jobs: a desktop test records and encodes in real time, and two of them on one core
# starve each other's capture).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

preset=dev
[ -n "${CI:-}" ] && preset=ci
cpus=$(nproc)
jobs=${QV_TEST_JOBS:-$cpus}
[[ $jobs =~ ^[1-9][0-9]?$ ]] || { echo "test.sh: QV_TEST_JOBS must be a number from 1 to 99" >&2; exit 2; }
desktops=${QV_TEST_DESKTOPS:-$(((jobs + 1) / 2))}
[[ $desktops =~ ^[1-9][0-9]?$ ]] || { echo "test.sh: QV_TEST_DESKTOPS must be a number from 1 to 99" >&2; exit 2; }
desktop() { scripts/with-desktop --desktops "$desktops" "$@"; }

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
  stages=(format)
  [ "${QV_SKIP_ASAN:-0}" != 1 ] && stages+=(asan)
  [ "${QV_SKIP_TSAN:-0}" != 1 ] && stages+=(tsan)
  stages+=(tests)
fi

for stage in "${stages[@]}"; do
  started=$SECONDS
  case "$stage" in
  format)
    echo "== formatting"
    scripts/format --check
    ;;
  asan)
    echo "== sanitizer build of the Qt-free libraries"
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$cpus"
    echo "== AddressSanitizer + UBSan: unit tests"
    ctest --preset asan -j "$jobs"
    echo "== AddressSanitizer + UBSan: media and GL tests"
    ctest --preset asan-media -j "$jobs"
    ctest --preset asan-gl -j "$jobs"
    echo "== AddressSanitizer + UBSan: desktop tests"
    desktop ctest --preset asan-desktop -j "$jobs"
    echo "== AddressSanitizer + UBSan: the web client"
    cmake --preset asan-web >/dev/null
    cmake --build --preset asan-web -j "$cpus"
    ctest --preset asan-web -j "$jobs"
    ;;
  tsan)
    echo "== ThreadSanitizer build"
    cmake --preset tsan >/dev/null
    cmake --build --preset tsan -j "$cpus"
    echo "== ThreadSanitizer: scene determinism across threads"
    ctest --preset tsan -j "$jobs"
    echo "== ThreadSanitizer: capture and the platform layer (sound start/stop loop included)"
    desktop ctest --preset tsan-platform -j "$jobs"
    ;;
  tests)
    echo "== build ($preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$cpus"
    echo "== tests ($preset)"
    desktop ctest --preset "$preset" -j "$jobs"
    ;;
  *)
    echo "test.sh: unknown stage '$stage' (format, asan, tsan, tests)" >&2
    exit 2
    ;;
  esac
  echo "== stage $stage took $((SECONDS - started)) s"
done
