#!/usr/bin/env bash
# Builds the sound check in build/ and prints its tables: colour aliasing, the small-signal
# response, clicks from parameter changes and the neutral paths' figures, all measured through
# the processor. Arguments go to the tool (--quick, --rates 44100,48000).
set -euo pipefail
source "$(dirname "$0")/common.sh"
configure_and_build --target ovruvi-soundcheck
"$build_dir/tools/ovruvi-soundcheck" "$@"
