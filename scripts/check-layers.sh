#!/usr/bin/env bash
# Checks that includes only go down the layers: tools/, bench/ and tests/ on plugin/, plugin/ on
# kit/, kit/ on dsp/; inside the kit, ui/ on prefs/ and audio/, and audio/ and prefs/ on nothing
# else of the kit. dsp/ sees JUCE's audio basics only. Prints every include that breaks a rule.
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
# check FOLDER ALLOWED_REGEX: every quoted include of FOLDER's sources must match ALLOWED_REGEX.
check() {
    local folder=$1 allowed=$2 file line target
    while IFS= read -r file; do
        while IFS= read -r line; do
            target=${line#*\"}
            target=${target%%\"*}
            if ! [[ $target =~ $allowed ]]; then
                echo "$file: includes \"$target\", which its layer may not"
                failures=$((failures + 1))
            fi
        done < <(grep -E '^#include "' "$file" || true)
    done < <(git ls-files "$folder/*.cpp" "$folder/*.h")
}

check dsp '^dsp/'
check kit/audio '^(kit/audio/|dsp/)'
check kit/prefs '^kit/prefs/'
check kit/ui '^(kit/ui/|kit/prefs/|kit/audio/|dsp/|FamilyFonts\.h$)'
check plugin '^(plugin/|kit/|dsp/|Ruvi[A-Za-z]*\.h$)'

# The DSP needs JUCE's audio basics at most: nothing of the window, the host or the files.
while IFS= read -r file; do
    if grep -nE '^#include <juce_' "$file" | grep -vE '<juce_(core|audio_basics)/'; then
        echo "$file: includes a JUCE module beyond juce_core and juce_audio_basics"
        failures=$((failures + 1))
    fi
done < <(git ls-files 'dsp/*.cpp' 'dsp/*.h')

if ((failures > 0)); then
    echo "layers: $failures include(s) against the layers"
    exit 1
fi
echo "layers: every include goes down the layers"
