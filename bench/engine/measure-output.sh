#!/usr/bin/env bash
# Measures the engine's output against a private PulseAudio server (null sink
# "out", debug log, so that every underrun of a playing stream is logged):
#   1. latency of a DSP switch and of a parameter change, as heard at the sink's
#      monitor (engine_probe latency);
#   2. CPU cost of playing an MP3 through the five DSP stages, against mpg123
#      playing the same file into the same server, in the same run;
#   3. underruns during a long playback while the other core is fully loaded,
#      then those of a plain `pacat --latency-msec=48` playing the same music
#      under the same load (the peer), and the engine's own report (its
#      server buffer now and the underruns the server reported to it);
#   4. transport (engine_probe transport): pause, resume and seek latencies on a
#      playing MP3 and the position's error, against the monitor recording;
#      then the process's CPU time and context switches while nothing plays
#      (engine_probe idle).
#
#   bench/engine/measure-output.sh BUILD_DIR [SECONDS_LONG] [SECONDS_CPU]
# Environment: FRAMES (frames per device block) and SERVER_MS (sound server
# buffer), both the engine's own choice unless set; STAGES (DSP stages in the
# CPU comparison, default 5), CPU_ROUNDS (rounds of the CPU comparison,
# default 3), CPU_MODE (turns or together, see below), ONLY (a comma-separated
# choice of latency, transport, cpu and underruns; default all),
# LATENCY_ROUNDS (default 12), TRANSPORT_ROUNDS (default 12), IDLE_SECONDS
# (default 20), KEEP_WORK (set:
# keep the work folder with the server's log).
# The probe's own reports come first; the figures, with their goals and peers,
# end the output in one table (bench/table.sh).
set -euo pipefail
source "$(dirname "$0")/../table.sh"
build=${1:-build}
long=${2:-600}
cpusecs=${3:-60}
cpurounds=${CPU_ROUNDS:-3}
cpumode=${CPU_MODE:-turns}
only=${ONLY:-all}
want() { [ "$only" = all ] || [[ ",$only," == *",$1,"* ]]; }
stages=${STAGES:-5}
probe_opts=()
[ -n "${FRAMES:-}" ] && probe_opts+=(--frames "$FRAMES")
[ -n "${SERVER_MS:-}" ] && probe_opts+=(--server-ms "$SERVER_MS")
probe=$(realpath "$build/bench/engine/engine_probe")
work=$(mktemp -d /tmp/engine-measure.XXXXXX)
load_pid=
pa_pid=
cleanup() {
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null || true
  [ -n "$pa_pid" ] && kill "$pa_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export PULSE_RUNTIME_PATH=$work/run
# SERVER_SHM=yes: clients hand sound over in shared memory, as on a desktop;
# by default it goes through the socket, as on the test server.
shm_option=--disable-shm=yes
[ "${SERVER_SHM:-no}" = yes ] && shm_option=
mkdir -p "$PULSE_RUNTIME_PATH"
# The server runs as a desktop's does: its I/O threads real-time (SCHED_RR 5)
# and its main thread at nice -11, as rtkit grants a session's PulseAudio. Run
# as root these are also PulseAudio's defaults (its log says so); they are
# spelled out so that the measurement does not depend on daemon.conf.
pa_started=$(date +%s.%N) # the server log's clock starts about here
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
  --high-priority=yes --realtime=yes \
  $shm_option --log-level=debug --log-time=1 --log-target=file:"$work/pa.log" \
  --load="module-null-sink sink_name=out rate=44100 channels=2 norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  </dev/null >/dev/null 2>&1 &
pa_pid=$!
export PULSE_SERVER=unix:$work/native
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

underruns() { grep -a -c "Implicit underrun" "$work/pa.log" || true; }
# The seconds, counted from STARTED (a date +%s.%N), at which the server ran
# dry after its first SKIP underruns; at most COUNT.
underrun_times() { # STARTED SKIP COUNT
  { grep -a "Implicit underrun" "$work/pa.log" || true; } | tail -n +$(($2 + 1)) | head -n "$3" |
    sed -E 's/^\( *([0-9.]+)\|.*/\1/' | awk -v at="$1" -v pa="$pa_started" '{ printf "%.1f\n", $1 - (at - pa) }'
}

# Plays with the probe; prints its report and the server's underrun count up
# to the moment the probe stops its output.
play() {
  local before out
  before=$(underruns)
  "$probe" "${probe_opts[@]}" play "$@" >"$work/probe.out" &
  local pid=$!
  while ! grep -q '^stopping' "$work/probe.out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "server_underruns $(( $(underruns) - before ))"
  wait "$pid"
  grep -v '^stopping' "$work/probe.out"
}

# Only the fixtures that the chosen measurements play.
echo "== fixtures"
if want latency; then
  sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 30 whitenoise vol 0.5
fi
if want cpu || want underruns; then
  music_seconds=$((cpusecs + 5))
  if want underruns && [ "$long" -gt "$music_seconds" ]; then music_seconds=$long; fi
  sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth "$music_seconds" sine 220 pinknoise vol 0.4
  lame --quiet -b 192 "$work/music.wav" "$work/music.mp3"
  rm -f "$work/music.wav"
fi
if want transport; then
  sox -n -r 44100 -c 2 -b 16 "$work/noise-long.wav" synth 120 whitenoise vol 0.5
  lame --quiet -b 192 "$work/noise-long.wav" "$work/noise.mp3"
  rm -f "$work/noise-long.wav"
fi

# "median / max" of a spread line of the probe (NAME n=N min A median B max C).
spread() { awk -v name="$1" '$1 == name && NF >= 8 { print $6 " / " $8 }' "$2"; }
value() { awk -v name="$1" '$1 == name { print $2 }' "$2"; }

if want latency; then
echo "== latency (${FRAMES:-default} frames, ${SERVER_MS:-default} ms)"
# A probe that fails leaves its figures out ("-") and the rest goes on.
"$probe" "${probe_opts[@]}" latency "$work/noise.wav" "${LATENCY_ROUNDS:-12}" | tee "$work/latency.txt" || true
table_section "engine output: latency of a change, call to the sink's monitor (upper bounds)"
for change in dsp_on:"DSP switched on" dsp_off:"DSP switched off" param_change:"parameter changed"; do
  figure=$(spread "${change%%:*}_latency_ms" "$work/latency.txt")
  table_row "${change#*:}: median / max, ms" "$figure" - - - "< 45 / <= 60" \
    "$(table_met "${figure% / *} < 45 && ${figure#* / } <= 60")"
done
trials=$(value latency_trials "$work/latency.txt")
table_row "changes left out: alignment lost / not heard" \
  "$(value alignment_lost_trials "$work/latency.txt") / $(value unheard_trials "$work/latency.txt") of $trials" - - - - -
table_row "server underruns while measuring" "$(value server_reported_underruns "$work/latency.txt")" - - - - -
fi

if want transport; then
echo "== transport: pause, resume, seek on a playing MP3; position against the monitor"
"$probe" "${probe_opts[@]}" transport "$work/noise.mp3" "${TRANSPORT_ROUNDS:-12}" | tee "$work/transport.txt" || true
echo "== idle: after a file has ended, ${IDLE_SECONDS:-20} s"
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.3 whitenoise vol 0.5
"$probe" "${probe_opts[@]}" idle "$work/short.wav" "${IDLE_SECONDS:-20}" | tee "$work/idle.txt" || true
table_section "engine output: transport on a playing MP3, call to the sink's monitor (upper bounds)"
for what in pause:"pause heard":60 resume:"resume heard":60 seek:"seek heard":100; do
  IFS=: read -r key label limit <<<"$what"
  figure=$(spread "${key}_latency_ms" "$work/transport.txt")
  table_row "$label: median / max, ms" "$figure" - - - "max <= $limit" "$(table_met "${figure#* / } <= $limit")"
done
figure=$(spread position_abs_error_ms "$work/transport.txt")
table_row "|position error|: median / max, ms" "$figure" - - - "max <= 50" \
  "$(table_met "${figure#* / } <= 50")"
table_row "idle after the end: CPU, % of one core" "$(value idle_process_cpu_percent "$work/idle.txt")" - - - - -
table_row "idle after the end: wake-ups a second" "$(value idle_context_switches_per_second "$work/idle.txt")" - - - - -
fi

if want cpu; then
# Each round plays the engine and mpg123 in turn (CPU_MODE=turns, the
# default) or side by side into the same server (CPU_MODE=together: both see
# the same machine at the same moments, since the cost of a wake-up on a
# virtual machine drifts by tens of percent from minute to minute, but
# mpg123 then also pays for the server running at our latency). The median
# of the rounds' ratios is the result.
TIMEFORMAT='%U %S %R'
ratios=() meter_ratios=() engine_cpus=() meters=() mpg_cpus=()
for round in $(seq 1 "$cpurounds"); do
  echo "== CPU round $round ($cpumode): engine (MP3 + $stages DSP stages) and mpg123 -q (same file), $cpusecs s"
  if [ "$cpumode" = together ]; then
    { time timeout -s INT "$cpusecs" mpg123 -q -o pulse "$work/music.mp3" 2>/dev/null || true; } 2>"$work/mpg123-time.txt" &
    mpg_pid=$!
    play "$work/music.mp3" "$cpusecs" "$stages" | tee "$work/engine-cpu.txt"
    wait "$mpg_pid"
  else
    play "$work/music.mp3" "$cpusecs" "$stages" | tee "$work/engine-cpu.txt"
    { time timeout -s INT "$cpusecs" mpg123 -q -o pulse "$work/music.mp3" 2>/dev/null || true; } 2>"$work/mpg123-time.txt"
  fi
  read -r mu ms mw <"$work/mpg123-time.txt"
  mpg=$(echo "scale=4; 100 * ($mu + $ms) / $mw" | bc)
  echo "mpg123_process_cpu_percent $mpg (user $mu s, sys $ms s, wall $mw s)"
  proc=$(awk '/^process_cpu_percent/ {print $2}' "$work/engine-cpu.txt")
  meter=$(awk '/^bass_getcpu_mean/ {print $2}' "$work/engine-cpu.txt")
  ratio=$(echo "scale=3; $proc / $mpg" | bc)
  ratios+=("$ratio")
  meter_ratios+=("$(echo "scale=3; $meter / $mpg" | bc)")
  engine_cpus+=("$proc") meters+=("$meter") mpg_cpus+=("$mpg")
  echo "ratio engine_process_cpu / mpg123_process_cpu = $ratio"
  echo "ratio BASS_GetCPU / mpg123_process_cpu = ${meter_ratios[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3g\n", (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
echo "cpu_ratio_rounds ${ratios[*]}"
cpu_ratio=$(table_ratio "$(median "${ratios[@]}")" 1)
echo "cpu_ratio_median $cpu_ratio"
engine_cpu=$(median "${engine_cpus[@]}") meter_cpu=$(median "${meters[@]}") mpg_cpu=$(median "${mpg_cpus[@]}")
table_section "engine output: CPU of playing an MP3 + $stages stages, $cpurounds x $cpusecs s ($cpumode), medians (ratio: of the rounds)"
table_row "process CPU, % of one core" "$engine_cpu" "mpg123 -q -o pulse" "$mpg_cpu" "$cpu_ratio" "< 2, ratio < 1" \
  "$(table_met "$engine_cpu < 2 && $cpu_ratio < 1")"
table_row "BASS_GetCPU, % of one core" "$meter_cpu" "mpg123 -q -o pulse" "$mpg_cpu" "$(table_ratio "$(median "${meter_ratios[@]}")" 1)" "< 2" \
  "$(table_met "$meter_cpu < 2")"
fi

if want underruns; then
echo "== underruns: $long s of MP3 + five stages, other core loaded"
( while :; do :; done ) &
load_pid=$!
skip=$(underruns)
started=$(date +%s.%N)
play "$work/music.mp3" "$long" 5 | tee "$work/underruns.txt"
ours=$(value server_underruns "$work/underruns.txt")
times=$(underrun_times "$started" "$skip" "$ours")
echo "underrun_seconds ${times//$'\n'/ }"
late=$(printf '%s\n' "$times" | awk '$1 > 120 { n++ } END { print n + 0 }')
# The peer, measured the same way right after: a plain client with the
# engine's start buffer, the same music decoded to WAV, the same load.
echo "== underruns, peer: pacat --latency-msec=48, $long s of the same music, other core loaded"
sox "$work/music.mp3" "$work/music-peer.wav" 2>/dev/null || mpg123 -q -w "$work/music-peer.wav" "$work/music.mp3"
before=$(underruns)
timeout -s INT "$long" pacat --latency-msec=48 "$work/music-peer.wav" || true
peer=$(( $(underruns) - before ))
echo "peer_server_underruns $peer"
table_section "engine output: $long s of MP3 + five stages, the other core fully loaded"
table_row "server underruns (after the 2nd minute)" "$ours ($late)" "pacat --latency-msec=48" "$peer" - \
  "<= 2 (0)" "$(table_met "$ours <= 2 && $late == 0")"
table_row "the engine's server buffer at the end, ms" "$(value server_buffer_ms "$work/underruns.txt")" - - - - -
kill "$load_pid"
load_pid=
fi
table_print
