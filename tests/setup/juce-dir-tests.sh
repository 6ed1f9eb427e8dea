#!/usr/bin/env bash
# scripts/setup.sh and the JUCE_DIR a user points it at: a folder it did not create is never
# changed. Prints "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup="$root/scripts/setup.sh"
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
passed=0
failed=0

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}

# Names, sizes, modes, times and contents of everything under a folder.
fingerprint() {
  (cd "$1" && find . -printf '%p %s %m %T@\n' | sort && find . -type f -exec sha256sum {} + | sort) | sha256sum
}

refused() {
  local dir=$1 before out status=0
  before=$(fingerprint "$dir")
  out=$(JUCE_DIR="$dir" bash "$setup" 2>&1) || status=$?
  [ "$status" -ne 0 ] && grep -q "Nothing was changed" <<< "$out" &&
    ! JUCE_DIR="$dir" bash "$setup" --check > /dev/null 2>&1 &&
    [ "$(JUCE_DIR="$dir" bash "$setup" --juce-source)" = "$dir" ] &&
    [ "$(fingerprint "$dir")" = "$before" ]
}

# A folder of the user's that is not JUCE at all.
mine="$work/my-projects"
mkdir -p "$mine/src"
echo "int main() {}" > "$mine/src/main.cpp"
head -c 4096 /dev/urandom > "$mine/data.bin"
check "a non-empty folder that is not JUCE is refused and left as it was" refused "$mine"

# Another JUCE version.
juce7="$work/JUCE-7"
mkdir -p "$juce7/modules/juce_core"
printf '  version:            7.0.12\n' > "$juce7/modules/juce_core/juce_core.h"
echo "project(JUCE VERSION 7.0.12)" > "$juce7/CMakeLists.txt"
check "a JUCE 7 tree is refused and left as it was" refused "$juce7"

# A JUCE 8.0.6 tree of the user's own (made here from the build's tree, without our patches and
# without our marker): used as it is, the patches going into a copy.
source=$(bash "$setup" --juce-source)
user="$work/JUCE"
cp -a "$source" "$user"
rm -f "$user/.unpacked"
for p in $(ls -r "$root"/scripts/juce-patches/*.patch); do
  patch -d "$user" -p1 -R -s -f < "$p" > /dev/null
done
before=$(fingerprint "$user")
copy="$work/patched"
out=$(JUCE_DIR="$user" RUVI_JUCE_COPY="$copy" bash "$setup" 2>&1)
status=$?
check "a JUCE 8.0.6 tree of the user's is taken (status $status: $out)" [ "$status" -eq 0 ]
check "the user's JUCE tree is left byte for byte as it was" [ "$(fingerprint "$user")" = "$before" ]
check "the build uses the patched copy" [ "$(JUCE_DIR="$user" RUVI_JUCE_COPY="$copy" bash "$setup" --juce-source)" = "$copy" ]
check "the copy carries the patches" bash -c "for p in '$root'/scripts/juce-patches/*.patch; do patch -d '$copy' -p1 -R -s -f --dry-run < \"\$p\" > /dev/null || exit 1; done"
check "and then nothing is left to do" env JUCE_DIR="$user" RUVI_JUCE_COPY="$copy" bash "$setup" --check

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
