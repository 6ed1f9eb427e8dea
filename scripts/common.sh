# Shared by the scripts: paths, and running the setup with root rights.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
export JUCE_DIR=${JUCE_DIR:-/opt/juce-8.0.6}
# ccache hits across clones in other folders (CI clones afresh every time).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

run_setup() {
  if [ "$(id -u)" -eq 0 ]; then
    bash "$root/scripts/setup.sh"
  else
    sudo --preserve-env=JUCE_DIR bash "$root/scripts/setup.sh"
  fi
}

configure_and_build() {
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJUCE_DIR="$JUCE_DIR"
  cmake --build "$build_dir" --parallel "$(nproc)" "$@"
}
