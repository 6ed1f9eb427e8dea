# Shared by the scripts: paths, and running the setup with root rights.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
portable_build_dir=${PORTABLE_BUILD_DIR:-$root/build-portable}
# The checking build: clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets.
san_dir=${SAN_BUILD_DIR:-$root/build-san}
export JUCE_DIR=${JUCE_DIR:-/opt/juce-8.0.6}
# ccache hits across clones in other folders (CI clones afresh every time).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

# The JUCE tree the build compiles (JUCE_DIR, or the patched copy of a JUCE tree of the user's).
juce_source() {
  bash "$root/scripts/setup.sh" --juce-source
}

# Root rights only when there is something to install or unpack.
run_setup() {
  if bash "$root/scripts/setup.sh" --check; then
    return 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    bash "$root/scripts/setup.sh"
  else
    sudo --preserve-env=JUCE_DIR,RUVI_JUCE_COPY bash "$root/scripts/setup.sh"
  fi
}

# configure <build dir> [cmake options...]
configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJUCE_DIR="$(juce_source)" "$@"
}

# Builds build/ with the default options; arguments go to cmake --build (e.g. --target ruvi_tests).
# (Chained with &&: callers may run these where set -e does not apply.)
configure_and_build() {
  configure "$build_dir" && cmake --build "$build_dir" --parallel "$(nproc)" "$@"
}

# The plain C++ DSP (no intrinsics) in its own folder; only what the tests need.
configure_and_build_portable() {
  configure "$portable_build_dir" -DRUVI_PORTABLE_SIMD=ON -DRUVI_BUILD_BENCH=OFF &&
    cmake --build "$portable_build_dir" --parallel "$(nproc)" --target ruvi_tests ruvi_host_tests "$@"
}

# The pluginval binary to validate with: $PLUGINVAL, else pluginval on PATH; empty if neither.
find_pluginval() {
  if [ -n "${PLUGINVAL:-}" ]; then
    [ -x "$PLUGINVAL" ] && echo "$PLUGINVAL"
    return 0
  fi
  command -v pluginval || true
}

configure_and_build_san() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$san_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DJUCE_DIR="$(juce_source)" -DRUVI_FUZZ=ON -DRUVI_BUILD_BENCH=OFF
  cmake --build "$san_dir" --parallel "$(nproc)" "$@"
}

# JUCE's singletons live until exit, so leak reports are off; any other finding stops the run.
sanitizer_env() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
}
