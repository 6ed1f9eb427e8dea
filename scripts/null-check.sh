#!/bin/bash
# Renders the same material through two builds of the renderer and compares the files byte for
# byte: a change meant to leave the sound alone must pass. The material is the demo, and a file of
# noise with ten seconds of digital silence in the middle (where the path may sleep); the settings
# are the defaults, linear phase, colour, a sidechain key, small blocks with delta, the gain match,
# and every factory preset with a key.
#
#   bash scripts/null-check.sh OLD_RENDERER [NEW_RENDERER]
#
# NEW_RENDERER defaults to build/tools/ovruvi-render. Prints one line per case and exits 1 if any
# pair of files differs.
set -euo pipefail

old=${1:?usage: null-check.sh OLD_RENDERER [NEW_RENDERER]}
root=$(cd "$(dirname "$0")/.." && pwd)
new=${2:-$root/build/tools/ovruvi-render}
for r in "$old" "$new"; do [[ -x $r ]] || { echo "no renderer at $r" >&2; exit 2; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demo's source, a key (the demo with its channels swapped and reversed in time), and the
# noise with a gap.
"$new" -q -o "$work/demo-out.wav" --save-source "$work/demo.wav"
python3 - "$work" <<'PY'
import random, struct, sys, wave
work = sys.argv[1]
rate = 48000
def write(name, frames):
    with wave.open(f"{work}/{name}", "wb") as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<hh", l, r) for l, r in frames))
random.seed(3)
noise = lambda n: [(random.randint(-16000, 16000), random.randint(-16000, 16000)) for _ in range(n)]
write("gap.wav", noise(2 * rate) + [(0, 0)] * (10 * rate) + noise(rate))
write("key.wav", list(reversed(noise(16 * rate))))
PY

cases=(
  "defaults|demo.wav|"
  "linear|demo.wav|--set phase=Linear"
  "colour|demo.wav|--set b1_color=60 --set b3_color=30"
  "key|demo.wav|--sidechain KEY"
  "key-linear|demo.wav|--sidechain KEY --set phase=Linear"
  "block64-delta|demo.wav|--block 64 --set delta=1"
  "match-outgain|demo.wav|--set gainMatch=1 --set outGain=-4"
  "gap|gap.wav|"
  "gap-linear-block64|gap.wav|--set phase=Linear --block 64"
  "gap-colour|gap.wav|--set b2_color=70"
)
while IFS= read -r preset; do
  [[ -n $preset ]] && cases+=("preset $preset|demo.wav|--preset \"$preset\" --sidechain KEY")
done < <("$new" --list-presets)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name input options <<<"$entry"
  options=${options//KEY/$work/key.wav}
  for side in old new; do
    renderer=$old; [[ $side == new ]] && renderer=$new
    eval "\"$renderer\" -q \"$work/$input\" -o \"$work/$side.wav\" $options"
  done
  if cmp -s "$work/old.wav" "$work/new.wav"; then
    echo "same       $name"
  else
    echo "DIFFERENT  $name"
    failed=1
  fi
done
exit $failed
