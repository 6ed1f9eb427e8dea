#!/usr/bin/env bash
# Configures and builds everything (plug-ins, tools, tests, benchmarks) into build/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
configure_and_build "$@"
