#!/usr/bin/env bash
# Checks the LV2 build in Ardour 7 run headless (ardour7-lua and ardour7-export on the Dummy
# backend), the way a Linux user meets it: a 48 kHz session with one stereo track holding a tone
# that is at full level on its first sample, the plug-in inserted on that track, its controls read
# on the fresh instance, set through Ardour's controls, saved, read back from the reopened session,
# and the session exported several times in linear phase, each export checked to start on time.
#   bash scripts/ardour-lv2-check.sh [-n EXPORTS] [LV2_DIR [EXPORTS]]
# LV2_DIR holds the bundle (default: the Release build's LV2 folder); EXPORTS defaults to 10.
# Exits 0 when every check passed, 1 when one failed, 77 when Ardour 7's tools are not installed.
# ARDOUR_CHECK_KEEP=1 keeps the temporary folder (session, exports, logs) and prints its path.
set -euo pipefail
source "$(dirname "$0")/common.sh"

uri="urn:ovaudio:ruvozidov-ruvi"
lua_script="$root/scripts/ardour/lv2-session.lua"
rate=48000
frames=96000 # 2 s
# What a fresh instance must show, and what is set, saved and read back (phase 1 = linear phase).
fresh="bands=4,b1_thr=-24,freq1=120"
settings="bands=3,b1_thr=-40,freq1=250,phase=1"
latency=2303 # reported through the latency port in linear phase at 48 kHz
max_lead=64  # an export may start this many samples late at most
run_timeout=120
export_timeout=30 # a 2 s export takes a few seconds
export_attempts=6

exports=10
lv2_dir=""
positional=0
while [ $# -gt 0 ]; do
  case "$1" in
    -n | --exports)
      exports=${2:-}
      shift 2 || shift
      ;;
    -h | --help)
      sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      positional=$((positional + 1))
      case $positional in
        1) lv2_dir=$1 ;;
        2) exports=$1 ;;
        *) echo "ardour-lv2-check: too many arguments (see --help)" >&2; exit 2 ;;
      esac
      shift
      ;;
  esac
done
lv2_dir=${lv2_dir:-$build_dir/Ruvi_artefacts/Release/LV2}
if ! [[ "$exports" =~ ^[1-9][0-9]*$ ]]; then
  echo "ardour-lv2-check: the number of exports must be a positive integer, not '$exports'" >&2
  exit 2
fi

for tool in ardour7-lua ardour7-export; do
  if ! command -v "$tool" > /dev/null; then
    echo "ardour-lv2-check: skipped ($tool is not installed)"
    exit 77
  fi
done
for tool in sox lv2info python3 timeout; do
  if ! command -v "$tool" > /dev/null; then
    echo "ardour-lv2-check: FAIL: $tool is missing (scripts/setup.sh installs it)"
    exit 1
  fi
done

# The bundle is found by the plug-in it declares, not by its folder name.
bundle=""
for candidate in "$lv2_dir"/*.lv2; do
  if [ -f "$candidate/manifest.ttl" ] && grep -qF "<$uri>" "$candidate/manifest.ttl"; then
    bundle=$candidate
    break
  fi
done
if [ -z "$bundle" ]; then
  echo "ardour-lv2-check: FAIL: no bundle declaring <$uri> in $lv2_dir"
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ardour-lv2-check.XXXXXX")
if [[ "$tmp" == *" "* ]]; then
  rmdir "$tmp"
  tmp=$(mktemp -d /tmp/ardour-lv2-check.XXXXXX)
fi
cleanup() {
  if [ "${ARDOUR_CHECK_KEEP:-0}" = 1 ]; then
    echo "ardour-lv2-check: kept $tmp"
  else
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT

# A copy keeps a rebuild from changing the bundle halfway, and the folder on LV2_PATH free of
# spaces; the bundle keeps its own name, as a user installs it.
mkdir -p "$tmp/lv2" "$tmp/home" "$tmp/logs" "$tmp/exports"
cp -r "$bundle" "$tmp/lv2/"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export LV2_PATH="$tmp/lv2"

passed=0
failures=()
pass() {
  passed=$((passed + 1))
  echo "  ok: $1"
}
fail() {
  failures+=("$1")
  echo "  FAIL: $1"
}
# check <condition as a command...> -- <message>
check() {
  local args=()
  while [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  shift
  if "${args[@]}"; then pass "$*"; else fail "$*"; fi
}

echo "ardour-lv2-check: $(ardour7-lua -V 2>&1 | head -n 1), Dummy backend"
echo "bundle: $bundle"
echo "LV2_PATH=$LV2_PATH  HOME=$HOME"

# The control input ports as an LV2 host reads them: "index symbol default", host-designated
# ports (freewheel, enable) left out since the host drives them.
ports=$(lv2info "$uri" 2> "$tmp/logs/lv2info.err" | python3 -c '
import re, sys
ports, cur = [], None
for line in sys.stdin:
    m = re.match(r"\tPort (\d+):", line)
    if m:
        cur = {"index": int(m.group(1)), "types": "", "designated": False}
        ports.append(cur)
        continue
    if cur is None:
        continue
    s = line.strip()
    if s.startswith("Symbol:"):
        cur["symbol"] = s.split(None, 1)[1]
    elif s.startswith("Default:"):
        cur["default"] = s.split(None, 1)[1]
    elif s.startswith("Designation:"):
        cur["designated"] = True
    elif s.startswith("Type:") or s.startswith("http://lv2plug.in/ns/lv2core#"):
        cur["types"] += s
for p in ports:
    if "#ControlPort" in p["types"] and "#InputPort" in p["types"] and not p["designated"] and "default" in p:
        print(p["index"], p["symbol"], p["default"])
' || true)
port_count=$(printf '%s\n' "$ports" | grep -c . || true)
if [ "$port_count" -eq 0 ]; then
  echo "ardour-lv2-check: FAIL: lv2info lists no control inputs for <$uri>"
  cat "$tmp/logs/lv2info.err"
  exit 1
fi
export RUVI_PORTS="$ports"
echo "lv2info: $port_count control inputs"

# run_lua <label> <mode> [args...]: one ardour7-lua run; its checks count here. Returns 1 when a
# check failed, 2 when the run did not finish (the later steps then have nothing to work on).
run_lua() {
  local label=$1 status=0 result
  shift
  local log="$tmp/logs/$label.log"
  echo
  echo "== $label"
  (
    timeout -k 10 "$run_timeout" ardour7-lua "$lua_script" "$@" > "$log" 2>&1
    exit $?
  ) 2> /dev/null || status=$?
  # Ardour's own chatter about MIDI audition and its butler says nothing about the plug-in.
  grep -v -E '^$|^RESULT |^lua/unknown direct dispatch|^Butler drops pool trash|^\[WARNING\]: (No synth for midi-audition|Falling back to Reasonable Synth)' "$log" |
    sed 's/^/  /' || true
  while IFS= read -r line; do
    case "$line" in
      "ok: "*) passed=$((passed + 1)) ;;
      "FAIL: "*) failures+=("$label: ${line#FAIL: }") ;;
    esac
  done < "$log"
  result=$(sed -n 's/^RESULT \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
  if [ -z "$result" ]; then
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      fail "$label: ardour7-lua timed out after ${run_timeout} s"
    else
      fail "$label: ardour7-lua did not finish (exit $status)"
    fi
    tail -n 15 "$log" | sed 's/^/  | /'
    return 2
  fi
  if [ "$status" -ne 0 ]; then
    fail "$label: ardour7-lua exited with $status"
    return 2
  fi
  [ "$result" -eq 0 ] || return 1
}

# measure <wav>: "rate channels frames lead onset first_db peak_db rms_db" where lead counts the
# leading frames with every channel at or below 1e-6, onset is the first frame with a channel at
# 0.05 (-26 dBFS) or more, and rms_db is the level of the second half.
measure() {
  python3 - "$1" << 'PY'
import math, struct, sys

def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a RIFF/WAVE file")
    pos, fmt, pcm = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, ch, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, ch, rate, bits)
        elif cid == b"data":
            pcm = body
        pos += 8 + size + (size & 1)
    if fmt is None or pcm is None:
        sys.exit(f"{path}: no fmt or data chunk")
    tag, ch, rate, bits = fmt
    n = len(pcm) // (bits // 8)
    if tag == 3 and bits == 32:
        vals = struct.unpack(f"<{n}f", pcm[:n * 4])
    elif tag == 1 and bits == 16:
        vals = [v / 32768.0 for v in struct.unpack(f"<{n}h", pcm[:n * 2])]
    elif tag == 1 and bits == 24:
        vals = [int.from_bytes(pcm[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, n * 3, 3)]
    elif tag == 1 and bits == 32:
        vals = [v / 2147483648.0 for v in struct.unpack(f"<{n}i", pcm[:n * 4])]
    else:
        sys.exit(f"{path}: unsupported sample format (tag {tag}, {bits} bits)")
    frames = len(vals) // ch
    return rate, ch, [max(abs(v) for v in vals[i * ch:(i + 1) * ch]) for i in range(frames)], vals

def db(x):
    return 20 * math.log10(x) if x > 0 else float("-inf")

rate, ch, peaks, vals = read_wav(sys.argv[1])
frames = len(peaks)
lead = next((i for i, p in enumerate(peaks) if p > 1e-6), frames)
onset = next((i for i, p in enumerate(peaks) if p >= 0.05), frames)
half = vals[(frames // 2) * ch:]
rms = math.sqrt(sum(v * v for v in half) / len(half)) if half else 0.0
first = peaks[0] if peaks else 0.0
print(rate, ch, frames, lead, onset, f"{db(first):.2f}", f"{db(max(peaks, default=0.0)):.2f}", f"{db(rms):.2f}")
PY
}

session_name=ruvi-check
session_dir="$tmp/$session_name"
track=Tone

status=0
run_lua "new session" create "$session_dir" "$session_name" "$track" || [ $? -eq 1 ] || status=1

if [ "$status" -eq 0 ]; then
  echo
  echo "== audio region"
  # Ardour 7's headless Lua has no import, so the WAV goes where an import puts it and the region
  # is written into the session file: two mono sources, one whole-file region and the track's
  # region at sample 0, and the session range around it.
  audiofiles=$(find "$session_dir/interchange" -mindepth 2 -maxdepth 2 -type d -name audiofiles | head -n 1)
  wav="$audiofiles/tone.wav"
  # A 1 kHz cosine at -6 dBFS: full level on the very first sample.
  if [ -z "$audiofiles" ] || ! sox -n -r "$rate" -c 2 -b 24 "$wav" synth "${frames}s" sine 1000 0 25 vol 0.5; then
    fail "could not write the input WAV into the session's audio files folder"
    status=1
  elif ! figures=$(measure "$wav"); then
    fail "could not read the input WAV"
    status=1
  else
    read -r in_rate in_ch in_frames in_lead _ in_first _ in_rms <<< "$figures"
    echo "  input: $in_frames frames, $in_ch ch at $in_rate Hz, first sample $in_first dBFS, second half $in_rms dBFS RMS"
  fi
fi

if [ "$status" -eq 0 ]; then
  check [ "$in_rate/$in_ch/$in_frames" = "$rate/2/$frames" ] -- "input WAV is $in_rate Hz, $in_ch ch, $in_frames frames"
  check [ "$in_lead" = 0 ] -- "input WAV starts at sample $in_lead"
  python3 - "$session_dir/$session_name.ardour" "$(basename "$wav")" "$track" "$frames" "$rate" << 'PY' || status=1
import os, re, sys

path, wav_name, track, frames, rate = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
text = open(path).read()

def need(pattern, what):
    m = re.search(pattern, text)
    if not m:
        sys.exit(f"  FAIL: session file: no {what}")
    return m

sc = int(need(r'<TempoMap superclocks-per-second="(\d+)"', "tempo map").group(1)) // rate
next_id = int(need(r'id-counter="(\d+)"', "id counter").group(1))
need(r"<Sources/>", "empty Sources")
need(r"<Regions/>", "empty Regions")
need(r"<Locations/>", "empty Locations")
playlist_id = need(r'<Route [^>]*name="' + re.escape(track) + r'"[^>]*audio-playlist="(\d+)"', "track " + track).group(1)
playlist = need(r'<Playlist id="' + playlist_id + r'"[^>]*/>', "playlist of " + track).group(0)

def new_id():
    global next_id
    next_id += 1
    return next_id

length = f"a{frames * sc}"
sources = [new_id(), new_id()]
src_attrs = " ".join(f'source-{c}="{s}"' for c, s in enumerate(sources)) + " " + \
    " ".join(f'master-source-{c}="{s}"' for c, s in enumerate(sources))

def region(whole):
    return (f'<Region name="{os.path.splitext(wav_name)[0]}" muted="0" opaque="1" locked="0" '
            f'whole-file="{whole}" start="a0" length="{length}@a0" sync-position="a0" '
            f'layering-index="0" scale-amplitude="1" envelope-active="0" '
            f'fade-in-active="0" fade-out-active="0" id="{new_id()}" type="audio" {src_attrs} channels="2"/>')

text = text.replace("<Sources/>", "<Sources>\n" + "".join(
    f'    <Source name="{wav_name}" type="audio" flags="" id="{s}" channel="{c}" origin="" take-id=""/>\n'
    for c, s in enumerate(sources)) + "  </Sources>", 1)
text = text.replace("<Regions/>", "<Regions>\n    " + region(1) + "\n  </Regions>", 1)
text = text.replace("<Locations/>", f'<Locations>\n    <Location id="{new_id()}" name="session" start="a0" '
                    f'end="{length}" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>', 1)
text = text.replace(playlist, playlist[:-2] + ">\n      " + region(0) + "\n    </Playlist>", 1)
text = re.sub(r'id-counter="\d+"', f'id-counter="{next_id}"', text, count=1)
open(path, "w").write(text)
print(f"  region: {wav_name} at sample 0, {frames} samples, on track {track}")
PY
  [ "$status" -eq 0 ] || fail "could not write the region into the session file"
fi

if [ "$status" -eq 0 ]; then
  run_lua "insert, read, set, save" insert "$session_dir" "$session_name" "$track" "$uri" "$frames" \
    "$fresh" "$settings" || [ $? -eq 1 ] || status=1
fi

if [ -f "$session_dir/$session_name.ardour" ] && grep -q 'unique-id="'"$uri"'"' "$session_dir/$session_name.ardour"; then
  echo
  echo "== session file"
  for pair in ${settings//,/ }; do
    symbol=${pair%%=*} want=${pair#*=}
    saved=$(sed -n 's/.*<Port symbol="'"$symbol"'" value="\([^"]*\)"\/>.*/\1/p' "$session_dir/$session_name.ardour" | head -n 1)
    check python3 -c 'import sys; sys.exit(0 if sys.argv[1] and abs(float(sys.argv[1]) - float(sys.argv[2])) < 1e-4 else 1)' \
      "$saved" "$want" -- "saved in $session_name.ardour: $symbol = ${saved:-none} (set $want)"
  done
fi

if [ "$status" -eq 0 ]; then
  run_lua "reopen and read back" verify "$session_dir" "$session_name" "$track" "$uri" "$settings" "$latency" || true
fi

leads=()
export_runs=0
export_crashes=0
if [ "$status" -eq 0 ]; then
  echo
  echo "== $exports exports in linear phase (ardour7-export, 32-bit float)"
  for ((i = 1; i <= exports; ++i)); do
    out="$tmp/exports/export-$i.wav"
    log="$tmp/logs/export-$i"
    # ardour7-export 7.3 itself now and then crashes or hangs, on a session without any plug-in
    # as well: such a run is counted and run again, any other failure counts at once.
    done_ok=0
    for ((attempt = 1; attempt <= export_attempts; ++attempt)); do
      rm -f "$out"
      export_runs=$((export_runs + 1))
      export_status=0
      # In a subshell, so the shell's own "Aborted" notice stays out of the output.
      (
        timeout -k 10 "$export_timeout" ardour7-export -b float -s "$rate" -o "$out" "$session_dir" "$session_name" \
          > "$log.$attempt" 2>&1
        exit $?
      ) 2> /dev/null || export_status=$?
      if [ "$export_status" -eq 0 ] && [ -s "$out" ]; then
        done_ok=1
        break
      fi
      if [ "$export_status" -eq 124 ] || [ "$export_status" -eq 137 ]; then
        what="hung (killed after ${export_timeout} s)"
      elif [ "$export_status" -gt 128 ]; then
        what="died from SIG$(kill -l $((export_status - 128)))"
      else
        what="exited with $export_status$([ -s "$out" ] || echo ", no file")"
        printf '  export %2d: ardour7-export %s\n' "$i" "$what"
        tail -n 10 "$log.$attempt" | sed 's/^/  | /'
        break
      fi
      export_crashes=$((export_crashes + 1))
      printf '  export %2d: ardour7-export %s on attempt %d (its last words: %s)\n' "$i" "$what" "$attempt" \
        "$(tail -n 1 "$log.$attempt" | tr -d '\r' | sed 's/^\* Exporting Audio [0-9.]*% *//' | cut -c1-80)"
    done
    if [ "$done_ok" -eq 0 ]; then
      fail "export $i: no export after $attempt attempt(s), last one $what"
      continue
    fi
    if ! figures=$(measure "$out"); then
      fail "export $i: could not read $out"
      continue
    fi
    read -r o_rate o_ch o_frames lead onset first peak rms <<< "$figures"
    leads+=("$lead")
    change=$(python3 -c 'import sys; print(f"{float(sys.argv[1]) - float(sys.argv[2]):+.2f}")' "$rms" "$in_rms")
    printf '  export %2d: %d leading samples <= 1e-6, reaches -26 dBFS at sample %d, first sample %s dBFS, peak %s dBFS, second half %s dB against the input; %d frames, %d ch, %d Hz\n' \
      "$i" "$lead" "$onset" "$first" "$peak" "$change" "$o_frames" "$o_ch" "$o_rate"
    [ "$o_rate/$o_ch/$o_frames" = "$rate/2/$frames" ] || fail "export $i: $o_rate Hz, $o_ch ch, $o_frames frames (expected $rate Hz, 2 ch, $frames frames)"
    if [ "$lead" -le "$max_lead" ] && [ "$onset" -le "$max_lead" ]; then
      passed=$((passed + 1))
    else
      fail "export $i starts late: $lead leading samples <= 1e-6, -26 dBFS first reached at sample $onset (at most $max_lead allowed)"
    fi
    # A plug-in Ardour failed to run would pass the tone through untouched, on time.
    if python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= -1.0 else 1)' "$change"; then
      passed=$((passed + 1))
    else
      fail "export $i: the tone at -6 dBFS is not compressed (second half $change dB against the input)"
    fi
  done
fi

echo
echo "== summary"
echo "  bundle: $(basename "$bundle") from $lv2_dir"
# seen <log> <what>: the values a run's checks read, as "symbol=value ..."
seen() {
  [ -f "$tmp/logs/$1.log" ] || return 0
  sed -n 's/^\(ok\|FAIL\): '"$2"': \([A-Za-z0-9_]*\) = \([^ ]*\) .*/\2=\3/p' "$tmp/logs/$1.log" | tr '\n' ' '
}
echo "  fresh instance: $(seen "insert, read, set, save" "fresh instance")(expected ${fresh//,/ })"
echo "  reopened:       $(seen "reopen and read back" "reopened")(expected ${settings//,/ })"
reopened_latency=$(sed -n 's/^.*latency Ardour sees after reopening: \([0-9-]*\) samples.*/\1/p' \
  "$tmp/logs/reopen and read back.log" 2> /dev/null || true)
echo "  latency after reopening: ${reopened_latency:-not read} samples (expected $latency)"
if [ "${#leads[@]}" -gt 0 ]; then
  echo "  leading samples <= 1e-6 per export: ${leads[*]} (at most $max_lead allowed)"
fi
if [ "$export_runs" -gt 0 ]; then
  echo "  ardour7-export: $export_runs runs for $exports exports, $export_crashes crashed or hung and were run again"
fi
if [ "${#failures[@]}" -gt 0 ]; then
  echo "  failed:"
  for f in "${failures[@]}"; do
    echo "    - $f"
  done
fi
echo "ardour-lv2-check: $passed passed, ${#failures[@]} failed"
[ "${#failures[@]}" -eq 0 ]
