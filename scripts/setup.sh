#!/usr/bin/env bash
# Installs what the build, the tests and the tools need on Debian 12, and unpacks JUCE 8
# from Debian's source archive. Run as root; safe to run again.
#   --check        installs nothing and needs no root rights: exits 0 when there is nothing to do,
#                  otherwise says what is missing and exits 1.
#   --juce-source  prints the JUCE tree the build uses (see below) and changes nothing.
#
# What it changes: it installs the Debian packages listed below, adds a source-only entry for
# Debian trixie to apt (JUCE 8's source is only there) using the archive this machine's apt already
# uses, and unpacks and patches JUCE in JUCE_DIR (default /opt/juce-8.0.6). JUCE_DIR may be
#   - missing or empty: JUCE is unpacked there (and marked as this script's with .unpacked);
#   - a tree this script unpacked: used and patched as it is;
#   - a JUCE 8.0.6 tree of your own: used as it is and never changed; the build uses a patched
#     copy in build/juce-patched (RUVI_JUCE_COPY to put it elsewhere);
#   - anything else: refused. Nothing it did not create is ever deleted, moved or patched.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
JUCE_ACCEPTED="8.0.6"
JUCE_DIR="${JUCE_DIR:-/opt/juce-8.0.6}"
root=$(cd "$(dirname "$0")/.." && pwd)
juce_copy="${RUVI_JUCE_COPY:-$root/build/juce-patched}"
patches=("$root"/scripts/juce-patches/*.patch)

# ours: unpacked here; empty: nothing there yet; accepted: someone's JUCE 8.0.6; foreign: else.
juce_dir_kind() {
  if [ -f "$JUCE_DIR/.unpacked" ]; then
    echo ours
  elif [ ! -e "$JUCE_DIR" ] || { [ -d "$JUCE_DIR" ] && [ -z "$(ls -A "$JUCE_DIR")" ]; }; then
    echo empty
  elif grep -Eqs "^[[:space:]]*version:[[:space:]]+$JUCE_ACCEPTED[[:space:]]*\$" "$JUCE_DIR/modules/juce_core/juce_core.h" &&
    [ -f "$JUCE_DIR/CMakeLists.txt" ]; then
    echo accepted
  else
    echo foreign
  fi
}

# The tree the build compiles: the user's accepted tree is used through its patched copy.
juce_source() {
  if [ "$(juce_dir_kind)" = accepted ]; then echo "$juce_copy"; else echo "$JUCE_DIR"; fi
}

patched() {
  local tree=$1 juce_patch
  for juce_patch in "${patches[@]}"; do
    patch -d "$tree" -p1 -R -s -f --dry-run < "$juce_patch" > /dev/null 2>&1 || return 1
  done
}

refuse_foreign() {
  cat >&2 <<MSG
setup: JUCE_DIR=$JUCE_DIR is not empty and is neither a JUCE tree this script unpacked (no
.unpacked marker) nor a JUCE $JUCE_ACCEPTED tree. Nothing was changed. Point JUCE_DIR at a missing
or empty folder (JUCE is then unpacked there), or at a JUCE $JUCE_ACCEPTED tree of your own (it is
used as it is, patched in a copy), or remove the folder yourself if it is no longer needed.
MSG
  exit 1
}

if [ "${1:-}" = --juce-source ]; then
  juce_source
  exit 0
fi

apt_opts=(-y -q --no-install-recommends --no-upgrade -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev git xz-utils
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev
  zlib1g-dev libpng-dev libjpeg-dev
  libgtest-dev libbenchmark-dev
  lv2-dev lilv-utils liblilv-dev sordi sox
  fonts-texgyre
  clang-format
  # pluginval's editor tests run under Xvfb; gdb tells its own known crash from the plug-in's
  xvfb xauth gdb
  # the checking build (sanitizers, libFuzzer) uses clang
  clang libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${1:-}" = --check ]; then
  status=0
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: packages to install: ${missing[*]}"
    status=1
  fi
  case $(juce_dir_kind) in
    empty) echo "setup: JUCE to unpack into $JUCE_DIR"; status=1 ;;
    foreign) echo "setup: JUCE_DIR=$JUCE_DIR is not a JUCE tree this script can use (run it for details)"; status=1 ;;
    *)
      if [ ! -f "$(juce_source)/.unpacked" ] || ! patched "$(juce_source)"; then
        echo "setup: JUCE patches to apply in $(juce_source)"
        status=1
      fi
      ;;
  esac
  exit "$status"
fi

kind=$(juce_dir_kind)
[ "$kind" = foreign ] && refuse_foreign

# The Debian archive this machine's apt uses (a mirror or a proxy's address), not a fixed host.
archive_uri() {
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v -- '-security' | head -n 1 || true)
  if [ -z "$uri" ]; then
    uri=$(grep -hsE '^deb(-src)? ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      grep -oE '(https?|mirror\+[a-z]+)://[^ ]+' | grep -v -- '-security' | head -n 1 || true)
  fi
  if ! grep -Eq '^(https?|mirror\+(https?|file))://[^[:space:]]+$' <<< "$uri"; then
    uri=http://deb.debian.org/debian
  fi
  echo "$uri"
}

# Bookworm ships JUCE 7 only; a source-only index for trixie lets apt fetch JUCE 8's source
# without touching any installed binary package.
trixie_src=/etc/apt/sources.list.d/trixie-src.sources
if [ "$kind" = empty ] && [ ! -f "$trixie_src" ]; then
  cat > "$trixie_src" <<SRC
Types: deb-src
URIs: $(archive_uri)
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ] || [ "$kind" = empty ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install "${apt_opts[@]}" "${missing[@]}"
fi

if [ "$kind" = empty ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source --download-only "juce=$JUCE_VERSION")
  dsc=$(ls "$work"/juce_*.dsc)
  dpkg-source --no-check -x "$dsc" "$work/juce"
  # One Debian patch makes the settings check replace the LV2 URI with the product name,
  # which JUCE 8's LV2 wrapper refuses; the original file keeps the URI.
  orig=$(ls "$work"/juce_*.orig.tar.* | head -n 1)
  member=$(tar -tf "$orig" | grep 'modules/juce_audio_plugin_client/detail/juce_CheckSettingMacros.h$' | head -n 1)
  if [ -n "$member" ]; then
    tar -xf "$orig" -C "$work" "$member"
    cp "$work/$member" "$work/juce/modules/juce_audio_plugin_client/detail/juce_CheckSettingMacros.h"
  fi
  # An empty folder was checked above: only that (or nothing) is replaced.
  [ -d "$JUCE_DIR" ] && rmdir "$JUCE_DIR"
  mkdir -p "$(dirname "$JUCE_DIR")"
  mv "$work/juce" "$JUCE_DIR"
  touch "$JUCE_DIR/.unpacked"
fi

# A JUCE tree of the user's own stays as it is: the patches go into a copy of it.
if [ "$kind" = accepted ] && { [ ! -f "$juce_copy/.unpacked" ] || [ "$(cat "$juce_copy/.unpacked")" != "$JUCE_DIR" ]; }; then
  [ -f "$juce_copy/.unpacked" ] && rm -rf "$juce_copy" # a copy this script made of another tree
  if [ -e "$juce_copy" ]; then
    echo "setup: $juce_copy is in the way of the patched copy and was not made by this script" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$juce_copy")"
  cp -a "$JUCE_DIR" "$juce_copy.tmp"
  echo "$JUCE_DIR" > "$juce_copy.tmp/.unpacked"
  mv "$juce_copy.tmp" "$juce_copy"
fi

# Fixes to the framework that the plug-in needs, applied once to the tree the build uses, in the
# order of their names (each patch says why at its top).
source_tree=$(juce_source)
for juce_patch in "${patches[@]}"; do
  if ! patch -d "$source_tree" -p1 -R -s -f --dry-run < "$juce_patch" > /dev/null 2>&1; then
    patch -d "$source_tree" -p1 -s -f --no-backup-if-mismatch < "$juce_patch"
  fi
done

echo "JUCE source: $source_tree"
