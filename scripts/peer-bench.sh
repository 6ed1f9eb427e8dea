#!/bin/bash
# Our LV2 build against LSP's multiband compressor (classic and linear-phase modes), side by side
# in one run of the peer benchmark kit, with the same settings on both: thresholds -20 dB,
# ratio 4, attack 10 ms, release 100 ms. Ours runs in minimum and linear phase, each with gain
# match off and on (meters in their default peak mode).
#
#   bash scripts/peer-bench.sh PEERS_DIR [BLOCK] [BANDS] [SECONDS]
#
# PEERS_DIR is a writable copy of the kit with its setup done
# (cp -r ../shared/peers /tmp/peers && /tmp/peers/setup.sh). BLOCK defaults to 256, BANDS (4 or 6)
# to 4, SECONDS to 60; RUNS=N in the environment sets the runs per plug-in (5). Build the LV2
# first (bash scripts/build.sh). BEFORE_BUNDLE=/path/to/another/build's.lv2 adds that build as
# before_min and before_lin, so a change is measured against the old code in the same run. Read the
# "net loop RTF (-null)" column; compare figures from one run only.
set -euo pipefail

peers=${1:?usage: peer-bench.sh PEERS_DIR [BLOCK] [BANDS] [SECONDS]}
block=${2:-256}
bands=${3:-4}
seconds=${4:-60}
[[ $block =~ ^[0-9]+$ && $seconds =~ ^[0-9]+$ ]] || { echo "BLOCK and SECONDS are whole numbers" >&2; exit 2; }
[[ $bands == 4 || $bands == 6 ]] || { echo "BANDS is 4 or 6" >&2; exit 2; }
[[ -x $peers/bench.sh ]] || { echo "no peer kit at $peers" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
bundle="$root/build/Ruvi_artefacts/Release/LV2/OV Ruvozidov Ruvi.lv2"
[[ -d $bundle ]] || { echo "no LV2 build at $bundle (bash scripts/build.sh)" >&2; exit 2; }

# The kit takes the folder holding the bundle; a copy under a plain name keeps spaces out of it.
holder=$(mktemp -d)
trap 'rm -rf "$holder"' EXIT
cp -r "$bundle" "$holder/ruvi.lv2"
before=()
if [[ -n ${BEFORE_BUNDLE:-} ]]; then
    [[ -d $BEFORE_BUNDLE ]] || { echo "no bundle at $BEFORE_BUNDLE" >&2; exit 2; }
    mkdir "$holder/before"
    cp -r "$BEFORE_BUNDLE" "$holder/before/ruvi.lv2"
fi

uri=urn:ovaudio:ruvozidov-ruvi
ours="@bands $bands"
for b in $(seq 1 "$bands"); do ours+=" @b${b}_thr -20 @b${b}_ratio 4 @b${b}_att 10 @b${b}_rel 100"; done

lsp=http://lsp-plug.in/plugins/lv2/mb_compressor_stereo
lspControls="ife_l 0 ofe_l 0 ife_r 0 ofe_r 0 envb 0"
for i in 0 1 2 3 4 5 6 7; do lspControls+=" cr_$i 4 al_$i 0.1 at_$i 10 rt_$i 100"; done
[[ $bands == 6 ]] && lspControls+=" cbe_1 1 cbe_3 1" # two more splits: six bands

if [[ -n ${BEFORE_BUNDLE:-} ]]; then
    before=(--peer "before_min|$holder/before|$uri|$ours @phase 0 @gainMatch 0"
            --peer "before_lin|$holder/before|$uri|$ours @phase 1 @gainMatch 0")
fi

cd "$peers"
./bench.sh -n "${RUNS:-5}" -d "$seconds" -b "$block" --only "lsp${bands}b|ours|before" --lv2apply-seconds 0 --no-lv2bench \
    --peer "lsp${bands}b_classic|trixie|$lsp|mode 0 $lspControls" \
    --peer "lsp${bands}b_linear|trixie|$lsp|mode 2 $lspControls" \
    --peer "ours_min|$holder|$uri|$ours @phase 0 @gainMatch 0" \
    --peer "ours_min_match|$holder|$uri|$ours @phase 0 @gainMatch 1" \
    --peer "ours_lin|$holder|$uri|$ours @phase 1 @gainMatch 0" \
    --peer "ours_lin_match|$holder|$uri|$ours @phase 1 @gainMatch 1" \
    "${before[@]}"
