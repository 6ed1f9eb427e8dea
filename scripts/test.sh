#!/usr/bin/env bash
# Sets up a fresh machine, builds, runs every test and validates the plug-ins.
#   PLUGINVAL=/path/to/pluginval   validate the VST3 and LV2 with it (else pluginval from PATH;
#                                  without one that step is skipped)
#   RUVI_TEST_PORTABLE=1           also build and test the plain C++ DSP (no intrinsics) in
#                                  build-portable
#   RUVI_TEST_SANITIZERS=1         also build and run the suite with ASan and UBSan (clang) in
#                                  build-san
#   RUVI_TEST_THREADS=1            also build the suite with ThreadSanitizer (clang) in build-tsan
#                                  and run the tests where threads meet
# Every step runs even when an earlier check failed (only setup and the build stop the run); the
# summary at the end gives each step's result and time, and the script fails if any step did.
set -euo pipefail
source "$(dirname "$0")/common.sh"

summary=()
failures=0

# step <name> <command...>
step() {
  local name=$1 start status=0
  shift
  echo "=== $name"
  start=$(date +%s)
  "$@" || status=$?
  local result=pass
  if [ "$status" -ne 0 ]; then
    result=FAIL
    failures=$((failures + 1))
  fi
  summary+=("$(printf '%-18s %-4s %5d s' "$name" "$result" $(($(date +%s) - start)))")
  return "$status"
}

report() {
  echo "=== summary"
  printf '%s\n' "${summary[@]}"
}

finish() {
  report
  if [ "$failures" -gt 0 ]; then
    echo "FAILED: $failures step(s)"
    exit 1
  fi
  echo "all steps passed"
}

stop_unless() {
  if ! step "$@"; then
    if [ "${RUVI_TEST_THREADS:-0}" = 1 ]; then
  step threads bash "$root/scripts/check-threads.sh" || true
fi

finish
  fi
}

run_tests() {
  ctest --test-dir "$1" --output-on-failure --timeout 600
}

stop_unless setup run_setup
stop_unless build configure_and_build
step tests run_tests "$build_dir" || true
step format bash "$root/scripts/check-format.sh" || true
step layers bash "$root/scripts/check-layers.sh" || true

if [ -n "$(find_pluginval)" ]; then
  step "pluginval VST3" bash "$root/scripts/pluginval.sh" VST3 || true
  step "pluginval LV2" bash "$root/scripts/pluginval.sh" LV2 || true
else
  bash "$root/scripts/pluginval.sh"
  summary+=("$(printf '%-18s %-4s' pluginval skipped)")
fi

if [ "${RUVI_TEST_PORTABLE:-0}" = 1 ]; then
  if step "portable build" configure_and_build_portable; then
    step "portable tests" run_tests "$portable_build_dir" || true
  fi
fi

# The checking build: clang with AddressSanitizer and UndefinedBehaviorSanitizer on everything, the
# whole suite under them and the hostile-state corpus through the fuzz target, in build-san. It
# compiles JUCE a second time (with clang): cached, well under a minute; cold, about 15-25 minutes
# on two cores.
if [ "${RUVI_TEST_SANITIZERS:-0}" = 1 ]; then
  step sanitizers bash "$root/scripts/check-sanitizers.sh" || true
fi

if [ "${RUVI_TEST_THREADS:-0}" = 1 ]; then
  step threads bash "$root/scripts/check-threads.sh" || true
fi

finish
