#!/usr/bin/env bash
# Builds the tests with clang and ThreadSanitizer (JUCE included) in build-tsan and runs the tests
# where two threads meet: a host saving state while the theme toggles, and the preference files
# written from several threads and processes.
set -euo pipefail
source "$(dirname "$0")/common.sh"
tsan_dir=${TSAN_BUILD_DIR:-$root/build-tsan}
start=$(date +%s)
run_setup
CC=clang CXX=clang++ cmake -S "$root" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJUCE_DIR="$(juce_source)" -DRUVI_SANITIZE_THREAD=ON -DRUVI_BUILD_BENCH=OFF
cmake --build "$tsan_dir" --parallel "$(nproc)" --target ruvi_tests
echo "thread sanitizer build finished in $(( $(date +%s) - start )) s"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$tsan_dir/tests/ruvi_tests" --gtest_filter='Preferences.ThemeToggleWhileTheHostSaves:Preferences.TwoProcessesKeepEachOthersKeys:MeterTap.*'
echo "thread sanitizer check finished in $(( $(date +%s) - start )) s"
