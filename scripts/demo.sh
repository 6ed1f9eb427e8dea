#!/usr/bin/env bash
# Sets up a fresh machine, builds, installs the VST3 and LV2 into the user's plug-in folders and
# renders the demo material through the plug-in.
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_setup
configure_and_build

artefacts="$build_dir/Ruvi_artefacts/Release"
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
mkdir -p "$vst3_dir" "$lv2_dir"
rm -rf "$vst3_dir/OV Ruvozidov Ruvi.vst3" "$lv2_dir/OV Ruvozidov Ruvi.lv2"
cp -r "$artefacts/VST3/OV Ruvozidov Ruvi.vst3" "$vst3_dir/"
cp -r "$artefacts/LV2/OV Ruvozidov Ruvi.lv2" "$lv2_dir/"
echo "installed: $vst3_dir/OV Ruvozidov Ruvi.vst3"
echo "installed: $lv2_dir/OV Ruvozidov Ruvi.lv2"
echo "standalone: $artefacts/Standalone/OV Ruvozidov Ruvi"

mkdir -p "$build_dir/demo"
"$build_dir/tools/ovruvi-render" \
  -o "$build_dir/demo/ruvi-demo.wav" \
  --save-source "$build_dir/demo/ruvi-demo-source.wav" \
  "$@"
