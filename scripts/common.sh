# Shared by the scripts: paths, and running the setup with root rights.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
# The checking build: clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets.
san_dir=${SAN_BUILD_DIR:-$root/build-san}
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

configure_and_build_san() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$san_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DJUCE_DIR="$JUCE_DIR" -DRUVI_FUZZ=ON -DRUVI_BUILD_BENCH=OFF
  cmake --build "$san_dir" --parallel "$(nproc)" "$@"
}

# JUCE's singletons live until exit, so leak reports are off; any other finding stops the run.
sanitizer_env() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
}
