#!/usr/bin/env bash
# Installs what the build, the tests and the tools need on Debian 12, and unpacks JUCE 8
# from Debian's source archive. Run as root; safe to run again.
#   --check   installs nothing and needs no root rights: exits 0 when there is nothing to do,
#             otherwise says what is missing and exits 1.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
JUCE_DIR="${JUCE_DIR:-/opt/juce-8.0.6}"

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
  if [ ! -f "$JUCE_DIR/.unpacked" ]; then
    echo "setup: JUCE to unpack into $JUCE_DIR"
    status=1
  else
    for juce_patch in "$(dirname "$0")"/juce-patches/*.patch; do
      if ! patch -d "$JUCE_DIR" -p1 -R -s -f --dry-run < "$juce_patch" > /dev/null 2>&1; then
        echo "setup: JUCE patch to apply: $(basename "$juce_patch")"
        status=1
      fi
    done
  fi
  exit "$status"
fi

# Bookworm ships JUCE 7 only; a source-only index for trixie lets apt fetch JUCE 8's source
# without touching any installed binary package.
trixie_src=/etc/apt/sources.list.d/trixie-src.sources
if [ ! -f "$trixie_src" ]; then
  cat > "$trixie_src" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ] || [ ! -f "$JUCE_DIR/.unpacked" ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install "${apt_opts[@]}" "${missing[@]}"
fi

if [ ! -f "$JUCE_DIR/.unpacked" ]; then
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
  rm -rf "$JUCE_DIR"
  mkdir -p "$(dirname "$JUCE_DIR")"
  mv "$work/juce" "$JUCE_DIR"
  touch "$JUCE_DIR/.unpacked"
fi

# Fixes to the framework that the plug-in needs, applied once to the unpacked source in the order of
# their names (each patch says why at its top).
for juce_patch in "$(dirname "$0")"/juce-patches/*.patch; do
  if ! patch -d "$JUCE_DIR" -p1 -R -s -f --dry-run < "$juce_patch" > /dev/null 2>&1; then
    patch -d "$JUCE_DIR" -p1 -s -f --no-backup-if-mismatch < "$juce_patch"
  fi
done

echo "JUCE source: $JUCE_DIR"
