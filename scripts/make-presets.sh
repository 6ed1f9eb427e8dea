#!/usr/bin/env bash
# Writes the factory presets (presets/*.state) from the settings below, each rendered once over the
# demo material with the renderer, and prints what each did to it. The plug-in builds the state
# files in; run this after changing a preset here, and commit both.
#   bash scripts/make-presets.sh [path/to/ovruvi-render]
set -euo pipefail
source "$(dirname "$0")/common.sh"
render=${1:-$build_dir/tools/ovruvi-render}
out="$root/presets"
mkdir -p "$out"

# file name | settings on top of the plug-in's defaults (the first line of each is the preset's name)
presets=(
  "01-gentle-mix-glue|name=Gentle Mix Glue
    bands=3 freq1=150 freq2=2500
    b1_thr=-20 b1_ratio=1.5 b1_knee=12 b1_att=30 b1_rel=250 b1_range=6
    b2_thr=-20 b2_ratio=1.5 b2_knee=12 b2_att=30 b2_rel=250 b2_range=6
    b3_thr=-22 b3_ratio=1.5 b3_knee=12 b3_att=25 b3_rel=200 b3_range=6"
  "02-vocal-de-harsh|name=Vocal De-Harsh
    bands=4 freq1=200 freq2=2500 freq3=7000
    b1_ratio=1 b2_ratio=1 b4_ratio=1
    b3_thr=-34 b3_ratio=4 b3_knee=6 b3_att=1 b3_rel=60 b3_range=8"
  "03-bass-tightening|name=Bass Tightening
    bands=3 freq1=120 freq2=400
    b1_thr=-28 b1_ratio=4 b1_knee=6 b1_att=8 b1_rel=90 b1_range=10
    b2_thr=-26 b2_ratio=2 b2_knee=6 b2_att=15 b2_rel=120 b2_range=6
    b3_ratio=1"
  "04-de-mud|name=De-Mud
    bands=4 freq1=150 freq2=500 freq3=4000
    b1_ratio=1 b3_ratio=1 b4_ratio=1
    b2_thr=-32 b2_ratio=3 b2_knee=9 b2_att=12 b2_rel=150 b2_range=6"
  "05-drum-punch|name=Drum Punch
    bands=3 freq1=100 freq2=5000
    b1_thr=-26 b1_ratio=4 b1_knee=3 b1_att=30 b1_rel=80 b1_range=10 b1_gain=1
    b2_thr=-24 b2_ratio=3 b2_knee=3 b2_att=25 b2_rel=70 b2_range=8 b2_gain=1
    b3_thr=-30 b3_ratio=2 b3_knee=6 b3_att=10 b3_rel=100 b3_range=6"
  "06-broadcast-levelling|name=Broadcast Levelling
    bands=5 freq1=120 freq2=500 freq3=2000 freq4=6000
    b1_thr=-32 b1_ratio=3 b1_knee=10 b1_att=5 b1_rel=300 b1_range=12
    b2_thr=-32 b2_ratio=3 b2_knee=10 b2_att=5 b2_rel=300 b2_range=12
    b3_thr=-32 b3_ratio=3 b3_knee=10 b3_att=5 b3_rel=300 b3_range=12
    b4_thr=-32 b4_ratio=3 b4_knee=10 b4_att=5 b4_rel=300 b4_range=12
    b5_thr=-34 b5_ratio=3 b5_knee=10 b5_att=3 b5_rel=250 b5_range=12
    outGain=4"
  "07-mastering-linear-phase|name=Mastering, Linear Phase
    phase=Linear bands=4 freq1=120 freq2=800 freq3=5000
    b1_thr=-16 b1_ratio=1.5 b1_knee=12 b1_att=20 b1_rel=200 b1_range=4
    b2_thr=-16 b2_ratio=1.5 b2_knee=12 b2_att=20 b2_rel=200 b2_range=4
    b3_thr=-18 b3_ratio=1.5 b3_knee=12 b3_att=15 b3_rel=150 b3_range=4
    b4_thr=-20 b4_ratio=1.5 b4_knee=12 b4_att=10 b4_rel=120 b4_range=4
    gainMatch=On"
  "08-sidechain-ducking|name=Sidechain Ducking
    bands=2 freq1=250 scFilter=60
    b1_thr=-36 b1_ratio=8 b1_knee=3 b1_att=1 b1_rel=180 b1_range=20
    b2_thr=-36 b2_ratio=8 b2_knee=3 b2_att=1 b2_rel=180 b2_range=20"
)

for preset in "${presets[@]}"; do
  file=${preset%%|*}
  settings=${preset#*|}
  name=$(sed -n '1s/^name=//p' <<< "$settings")
  args=()
  for assignment in $(tail -n +2 <<< "$settings"); do
    args+=(--set "$assignment")
  done
  echo "== $name ($file.state)"
  "$render" -o /tmp/ruvi-preset-render.wav --save-state "$out/$file.state" "${args[@]}" | grep -E 'loudness|reduction'
  printf '%s' "$name" > "$out/$file.name"
done
rm -f /tmp/ruvi-preset-render.wav
