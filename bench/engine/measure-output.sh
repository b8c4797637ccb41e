#!/usr/bin/env bash
# Measures the engine's output against a private PulseAudio server (null sink
# "out", debug log, so that every underrun of a playing stream is logged):
#   1. latency of a DSP switch and of a parameter change, as heard at the sink's
#      monitor (engine_probe latency);
#   2. CPU cost of playing an MP3 through the five DSP stages, against mpg123
#      playing the same file into the same server, in the same run;
#   3. underruns during a long playback while the other core is fully loaded;
#   4. transport (engine_probe transport): pause, resume and seek latencies on a
#      playing MP3 and the position's error, against the monitor recording;
#      then the process's CPU time and context switches while nothing plays
#      (engine_probe idle).
#
#   bench/engine/measure-output.sh BUILD_DIR [SECONDS_LONG] [SECONDS_CPU]
# Environment: FRAMES (frames per device block) and SERVER_MS (sound server
# buffer), both the engine's own choice unless set; STAGES (DSP stages in the
# CPU comparison, default 5), CPU_ROUNDS (rounds of the CPU comparison,
# default 3), CPU_MODE (turns or together, see below), ONLY (latency, cpu, underruns or transport;
# default all), TRANSPORT_ROUNDS (default 12),
# KEEP_WORK (set: keep the work folder with the server's log).
set -euo pipefail
build=${1:-build}
long=${2:-600}
cpusecs=${3:-60}
cpurounds=${CPU_ROUNDS:-3}
cpumode=${CPU_MODE:-turns}
only=${ONLY:-all}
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

echo "== fixtures"
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 30 whitenoise vol 0.5
sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth "$long" sine 220 pinknoise vol 0.4
lame --quiet -b 192 "$work/music.wav" "$work/music.mp3"
rm -f "$work/music.wav"
sox -n -r 44100 -c 2 -b 16 "$work/noise-long.wav" synth 120 whitenoise vol 0.5
lame --quiet -b 192 "$work/noise-long.wav" "$work/noise.mp3"
rm -f "$work/noise-long.wav"

if [ "$only" = all ] || [ "$only" = latency ]; then
echo "== latency (${FRAMES:-default} frames, ${SERVER_MS:-default} ms)"
"$probe" "${probe_opts[@]}" latency "$work/noise.wav" 12
fi

if [ "$only" = all ] || [ "$only" = transport ]; then
echo "== transport: pause, resume, seek on a playing MP3; position against the monitor"
"$probe" "${probe_opts[@]}" transport "$work/noise.mp3" "${TRANSPORT_ROUNDS:-12}"
echo "== idle: after a file has ended, 20 s"
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.3 whitenoise vol 0.5
"$probe" "${probe_opts[@]}" idle "$work/short.wav" 20
fi

if [ "$only" = all ] || [ "$only" = cpu ]; then
# Each round plays the engine and mpg123 in turn (CPU_MODE=turns, the
# default) or side by side into the same server (CPU_MODE=together: both see
# the same machine at the same moments, since the cost of a wake-up on a
# virtual machine drifts by tens of percent from minute to minute, but
# mpg123 then also pays for the server running at our latency). The median
# of the rounds' ratios is the result.
TIMEFORMAT='%U %S %R'
ratios=()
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
  echo "ratio engine_process_cpu / mpg123_process_cpu = $ratio"
  echo "ratio BASS_GetCPU / mpg123_process_cpu = $(echo "scale=3; $meter / $mpg" | bc)"
done
echo "cpu_ratio_rounds ${ratios[*]}"
echo "cpu_ratio_median $(printf '%s\n' "${ratios[@]}" | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}')"
fi

if [ "$only" = all ] || [ "$only" = underruns ]; then
echo "== underruns: $long s of MP3 + five stages, other core loaded"
( while :; do :; done ) &
load_pid=$!
play "$work/music.mp3" "$long" 5
kill "$load_pid"
load_pid=
fi
