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
# On a machine of six CPUs or more the asan, tsan and tests stages of one run go side by side: each stage's
# output goes to build/logs/STAGE.log, its summary (the whole log if it failed) is printed when it ends,
# and each builds and tests with half the CPUs (the main build, the largest, asks for all of them).
# A long stage is then no longer followed by the others' builds and their one-at-a-time real-time tests.
# QV_STAGES_IN_TURN=1 runs them one after another as on a smaller machine.
# QV_SKIP_ASAN=1 / QV_SKIP_TSAN=1 leave the sanitizer stages out of a full run. QV_TEST_JOBS sets how many
# tests a stage runs at once (the default is the number of CPUs, half of them side by side, one more on a
# machine of two) and QV_TEST_DESKTOPS how many desktops the main suite's pool has (default one a job:
# the tests that record and encode in real time take turns among themselves, the UI tests beside them;
# the sanitizer stages, which have no UI tests, have one).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

preset=dev
[ -n "${CI:-}" ] && preset=ci
cpus=$(nproc)

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
  stages=(format)
  [ "${QV_SKIP_ASAN:-0}" != 1 ] && stages+=(asan)
  [ "${QV_SKIP_TSAN:-0}" != 1 ] && stages+=(tsan)
  stages+=(tests)
fi
for stage in "${stages[@]}"; do
  case "$stage" in
  format | asan | tsan | tests) ;;
  *)
    echo "test.sh: unknown stage '$stage' (format, asan, tsan, tests)" >&2
    exit 2
    ;;
  esac
done

# The stages that go side by side (see above); the others run first, in turn.
side_by_side=()
in_turn=()
for stage in "${stages[@]}"; do
  if [ "$cpus" -ge 6 ] && [ "${QV_STAGES_IN_TURN:-0}" != 1 ] && [ "$stage" != format ]; then
    side_by_side+=("$stage")
  else
    in_turn+=("$stage")
  fi
done
[ ${#side_by_side[@]} -eq 1 ] && in_turn+=("${side_by_side[@]}") && side_by_side=()
# Side by side, each stage tests with half the CPUs: the three together ask for half again as many as
# there are, and a stage waiting on its one-at-a-time real-time tests leaves its share to the others.
# (The load average is no guide here: every desktop's sound server counts in it while the CPUs are idle.)
share=$cpus
[ ${#side_by_side[@]} -gt 1 ] && share=$(((cpus + 1) / 2))
# ctest counts a test that records in real time as two jobs (a capture thread and an encoder); with two
# CPUs that is every job, and what such a test leaves of them while it waits on the clock stays idle:
# one job more lets a short test run beside it.
default_jobs=$share
[ "$share" -le 2 ] && default_jobs=$((share + 1))
jobs=${QV_TEST_JOBS:-$default_jobs}
[[ $jobs =~ ^[1-9][0-9]?$ ]] || { echo "test.sh: QV_TEST_JOBS must be a number from 1 to 99" >&2; exit 2; }
desktops=${QV_TEST_DESKTOPS:-$jobs}
[[ $desktops =~ ^[1-9][0-9]?$ ]] || { echo "test.sh: QV_TEST_DESKTOPS must be a number from 1 to 99" >&2; exit 2; }
desktop() { scripts/with-desktop --desktops "$desktops" "$@"; }
# The sanitizer stages have no UI tests, and their desktop tests take turns: one desktop is all they use
# at a time (an idle desktop's sound server still costs some CPU).
one_desktop() { scripts/with-desktop --desktops 1 "$@"; }
test_limits=(-j "$jobs")
# Side by side, the main build is the largest and the main suite after it the longest: the main build asks
# for every CPU, the sanitizer builds for half, all at one priority. (With the main build first and the
# others niced, the sanitizer builds waited behind every stage's tests: the AddressSanitizer tests began
# after 16 minutes; with the main build niced, it ended after 14.)
main_build_jobs=$share
[ ${#side_by_side[@]} -gt 1 ] && main_build_jobs=$cpus
sanitizer_build() { cmake --build --preset "$1" -j "$share"; }

# A step of a stage, with the time since the stage began (`started` is run_stage's).
step() { echo "== $1 (at $((SECONDS - started)) s)"; }

run_stage() {
  local stage=$1 started=$SECONDS
  case "$stage" in
  format)
    step "formatting"
    scripts/format --check
    ;;
  asan)
    step "sanitizer build of the Qt-free libraries"
    cmake --preset asan >/dev/null
    sanitizer_build asan
    step "sanitizer build of the web client"
    cmake --preset asan-web >/dev/null
    sanitizer_build asan-web
    # One run over the unit, media, GL and desktop tests, so that the others fill the time around the
    # real-time ones; the web client's tests beside it.
    local web_log web status=0
    web_log=$(mktemp)
    ctest --preset asan-web "${test_limits[@]}" >"$web_log" 2>&1 &
    web=$!
    step "AddressSanitizer + UBSan: unit, media, GL and desktop tests"
    one_desktop ctest --preset asan-all "${test_limits[@]}" || status=$?
    wait "$web" || status=$?
    step "AddressSanitizer + UBSan: the web client"
    cat "$web_log"
    rm -f "$web_log"
    [ "$status" -eq 0 ]
    ;;
  tsan)
    step "ThreadSanitizer build"
    cmake --preset tsan >/dev/null
    sanitizer_build tsan
    step "ThreadSanitizer: scene determinism across threads, capture and the platform layer"
    one_desktop ctest --preset tsan-all "${test_limits[@]}"
    ;;
  tests)
    step "build ($preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$main_build_jobs"
    step "tests ($preset)"
    desktop ctest --preset "$preset" "${test_limits[@]}"
    ;;
  esac
  echo "== stage $stage took $((SECONDS - started)) s"
}

for stage in "${in_turn[@]}"; do
  run_stage "$stage"
done
[ ${#side_by_side[@]} -eq 0 ] && exit 0

mkdir -p build/logs
declare -A running=()
trap 'kill "${!running[@]}" 2>/dev/null; exit 130' INT TERM
for stage in "${side_by_side[@]}"; do
  echo "== stage $stage started (build/logs/$stage.log)"
  (run_stage "$stage") >"build/logs/$stage.log" 2>&1 &
  running[$!]=$stage
done
failed=()
while [ ${#running[@]} -gt 0 ]; do
  status=0
  wait -n -p ended "${!running[@]}" || status=$?
  stage=${running[$ended]}
  unset "running[$ended]"
  if [ "$status" -eq 0 ]; then
    grep -E '^== |tests passed|Total Test time' "build/logs/$stage.log"
  else
    cat "build/logs/$stage.log"
    echo "== stage $stage FAILED"
    failed+=("$stage")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
