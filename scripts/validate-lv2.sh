#!/usr/bin/env bash
# Validates the LV2 bundle's Turtle against the LV2 schema files installed with lv2-dev, as
# lv2_validate does (sord_validate comes with sordi). Fails on any error or warning.
#   bash scripts/validate-lv2.sh [path/to/bundle.lv2]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bundle=${1:-$build_dir/Ruvi_artefacts/Release/LV2/OV Ruvozidov Ruvi.lv2}
if ! command -v sord_validate > /dev/null || ! command -v lv2_validate > /dev/null; then
  echo "validate-lv2: sord_validate or lv2_validate missing (scripts/setup.sh installs sordi and lv2-dev)"
  exit 1
fi
report=$(lv2_validate "$bundle"/*.ttl 2>&1 | grep -v '^Skipping file' || true)
echo "$report"
if grep -Eq '^(error|warning):' <<< "$report" || ! grep -q 'Found 0 errors' <<< "$report"; then
  echo "validate-lv2: FAIL"
  exit 1
fi
echo "validate-lv2: PASS"
