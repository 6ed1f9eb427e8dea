#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"
start=$(date +%s)
run_setup
configure_and_build
echo "build finished in $(( $(date +%s) - start )) s"
ctest --test-dir "$build_dir" --output-on-failure --timeout 600
