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
  if [ "${#failed_tests[@]}" -gt 0 ]; then
    echo "failed tests:"
    printf '  %s\n' "${failed_tests[@]}"
  fi
  if [ "${#unsteady_tests[@]}" -gt 0 ]; then
    echo "unsteady tests (failed, then passed alone):"
    printf '  %s\n' "${unsteady_tests[@]}"
  fi
}

finish() {
  report
  if [ "$failures" -gt 0 ]; then
    echo "FAILED: $failures step(s)"
    exit 1
  fi
  echo "all steps passed"
}

# Setup and the build gate everything after them.
stop_unless() {
  if ! step "$@"; then
    finish
  fi
}

# A test that fails is run once more, alone: one that then passes is named in the summary as
# unsteady and fails nothing; one that fails again fails the step. The names are repeated in the
# summary because a long log's tail is often all one sees of it.
failed_tests=()
unsteady_tests=()
run_tests() {
  local status=0 log="$1/Testing/Temporary/LastTestsFailed.log" names
  ctest --test-dir "$1" --output-on-failure --timeout 600 || status=$?
  if [ "$status" -eq 0 ] || [ ! -f "$log" ]; then
    return "$status"
  fi
  names=$(cut -d: -f2- "$log")
  echo "=== the failed tests once more"
  if ctest --test-dir "$1" --output-on-failure --timeout 600 --rerun-failed; then
    while IFS= read -r name; do unsteady_tests+=("$1: $name"); done <<<"$names"
    return 0
  fi
  while IFS= read -r name; do failed_tests+=("$1: ${name#*:}"); done <"$log"
  return 1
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
