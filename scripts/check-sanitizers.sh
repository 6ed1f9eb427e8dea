#!/usr/bin/env bash
# Builds the tests and the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (JUCE included) in build-san, runs the whole test suite under them, then the checked-in state
# corpus through its fuzz target and a short fuzzing run of the settings-file reader.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sanitizer_env
start=$(date +%s)
run_setup
configure_and_build_san --target ruvi_tests ruvi_host_tests ruvi_state_fuzz ruvi_settings_fuzz
echo "sanitizer build finished in $(( $(date +%s) - start )) s"
# Both parts run even when the first fails; the script fails if either did.
status=0
ctest --test-dir "$san_dir" --output-on-failure --timeout 1200 || status=1
"$san_dir/tests/fuzz/ruvi_state_fuzz" -runs=0 -timeout=10 "$root/tests/fuzz/corpus/state" || status=1
# The settings reader is small and fast: a short fuzzing run from its seeds (new inputs go to a
# scratch folder, the checked-in seeds stay as they are).
scratch=$(mktemp -d)
"$san_dir/tests/fuzz/ruvi_settings_fuzz" -runs=200000 -max_len=4096 -timeout=10 -seed=1 \
  "$scratch" "$root/tests/fuzz/corpus/settings" || status=1
rm -rf "$scratch"
echo "sanitizer check finished in $(( $(date +%s) - start )) s"
exit "$status"
