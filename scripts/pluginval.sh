#!/usr/bin/env bash
# Validates the built plug-ins with pluginval at strictness 10, editor tests included (under Xvfb).
#   bash scripts/pluginval.sh [VST3|LV2|path/to/bundle ...]    (default: VST3 and LV2)
# pluginval comes from PLUGINVAL=/path/to/pluginval or from PATH; without one the step is skipped.
# Prints PASS or FAIL per bundle and exits 1 if any failed. Logs: build/pluginval/.
set -uo pipefail
source "$(dirname "$0")/common.sh"

pluginval=$(find_pluginval)
if [ -z "$pluginval" ]; then
  if [ -n "${PLUGINVAL:-}" ]; then
    echo "pluginval: skipped (PLUGINVAL=$PLUGINVAL is not an executable)"
  else
    echo "pluginval: skipped (no binary: set PLUGINVAL=/path/to/pluginval or put pluginval on PATH)"
  fi
  exit 0
fi
pluginval=$(realpath "$pluginval")

# This pluginval build sometimes crashes in its own VST3 hosting code while an editor run shuts
# down (an fd callback of its run loop outlives the plug-in), which can also swallow the end of its
# output. Under gdb a crash is told apart by where it happened: that one is retried (or ignored
# once pluginval has said SUCCESS), any other crash fails at once. Without gdb every crash is
# retried.
attempts=${PLUGINVAL_ATTEMPTS:-3}
gdb=$(command -v gdb || true)
artefacts="$build_dir/Ruvi_artefacts/Release"
logs="$build_dir/pluginval"
mkdir -p "$logs"

if [ -n "$(command -v xvfb-run)" ]; then
  display=(xvfb-run -a -s "-screen 0 1280x1024x24")
  gui=()
elif [ -n "${DISPLAY:-}" ]; then
  display=()
  gui=()
else
  echo "pluginval: no xvfb-run and no display: editor tests skipped (scripts/setup.sh installs xvfb)"
  display=()
  gui=(--skip-gui-tests)
fi

args=(--strictness-level 10 --timeout-ms 120000 "${gui[@]}")

# run_once <log> <bundle>: one pluginval run; returns its exit status (128 + signal for a crash,
# 124 for the overall time limit).
run_once() {
  local log=$1 bundle=$2 status home
  # An empty HOME keeps installed copies (~/.vst3, ~/.lv2) out of the scan.
  home=$(mktemp -d)
  if [ -n "$gdb" ]; then
    HOME=$home timeout 1800 "${display[@]}" "$gdb" -q -batch -nx -ex "set pagination off" \
      -ex "set print thread-events off" -ex run -ex "bt 8" \
      --args "$pluginval" "${args[@]}" --validate "$bundle" >"$log" 2>&1
  else
    HOME=$home timeout 1800 "${display[@]}" "$pluginval" "${args[@]}" --validate "$bundle" >"$log" 2>&1
  fi
  status=$?
  rm -rf "$home"
  if [ -n "$gdb" ] && [ "$status" -ne 124 ]; then
    # gdb's own status says nothing about pluginval's: read its report instead.
    local code signal
    code=$(sed -n 's/^\[Inferior 1 (process [0-9]*) exited with code \([0-7]*\)\]$/\1/p' "$log")
    signal=$(sed -n 's/.* received signal \(SIG[A-Z0-9]*\).*/\1/p' "$log" | head -n 1)
    if [ -n "$signal" ]; then
      status=$((128 + $(kill -l "$signal")))
    elif [ -n "$code" ]; then
      status=$((8#$code))
    elif grep -q '^\[Inferior 1 (process [0-9]*) exited normally\]$' "$log"; then
      status=0
    else
      status=1
    fi
  fi
  return "$status"
}

targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(VST3 LV2)

failed=0
for target in "${targets[@]}"; do
  case "$target" in
    VST3) bundle="$artefacts/VST3/OV Ruvozidov Ruvi.vst3" name=VST3 ;;
    LV2) bundle="$artefacts/LV2/OV Ruvozidov Ruvi.lv2" name=LV2 ;;
    *) bundle=$target name=$(basename "$target") ;;
  esac
  if [ ! -e "$bundle" ]; then
    echo "pluginval $name: FAIL (no bundle at $bundle)"
    failed=1
    continue
  fi

  start=$(date +%s)
  verdict=FAIL
  notes=()
  for ((attempt = 1; attempt <= attempts; ++attempt)); do
    log="$logs/${name// /_}-$attempt.log"
    run_once "$log" "$bundle"
    status=$?
    if [ "$status" -eq 0 ]; then
      verdict=PASS
      break
    fi
    if [ "$status" -eq 124 ]; then
      notes+=("attempt $attempt: timed out")
      break
    fi
    if [ "$status" -lt 128 ]; then
      notes+=("attempt $attempt: tests failed (exit $status)")
      grep -E '^!!!|FAILED' "$log" | head -n 20 | sed 's/^/  /'
      break
    fi
    where=$(grep -E 'Starting tests in' "$log" | tail -n 1 | sed 's/.*pluginval \/ //')
    if [ -z "$gdb" ]; then
      notes+=("attempt $attempt: pluginval died from signal $((status - 128)) during \"$where\"")
    elif grep -A 8 'received signal' "$log" | grep -q 'RunLoop::Impl::registerEventHandler'; then
      if grep -q '^SUCCESS' "$log"; then
        notes+=("attempt $attempt: all tests passed; pluginval then crashed in its own run loop (known, ignored)")
        verdict=PASS
        break
      fi
      notes+=("attempt $attempt: pluginval crashed in its own run loop during \"$where\" (known, retried)")
    else
      notes+=("attempt $attempt: crashed during \"$where\" (signal $((status - 128))); backtrace in the log")
      break
    fi
  done
  seconds=$(($(date +%s) - start))

  echo "pluginval $name: $verdict in ${seconds} s (log: $log)"
  for note in "${notes[@]}"; do
    echo "  $note"
  done
  if [ "$verdict" != PASS ]; then
    tail -n 15 "$log" | sed 's/^/  | /'
    failed=1
  fi
done
exit "$failed"
