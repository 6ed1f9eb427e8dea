#!/usr/bin/env bash
# Fuzzes the state restore for the given number of seconds (default 600), starting from the
# checked-in corpus. New inputs go to build-san/fuzz-state/corpus, findings to
# build-san/fuzz-state/findings; copy a finding into tests/fuzz/corpus/state/ (and fix it) to make
# it a regression case of the test suite.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sanitizer_env
seconds=${1:-600}
configure_and_build_san --target ruvi_state_fuzz
work="$san_dir/fuzz-state"
mkdir -p "$work/corpus" "$work/findings"
"$san_dir/tests/fuzz/ruvi_state_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$work/findings/" -print_final_stats=1 \
  "$work/corpus" "$root/tests/fuzz/corpus/state"
