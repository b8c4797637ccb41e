#!/usr/bin/env bash
# Measures how the engine's output comes back after the sound server
# restarts: a private PulseAudio server (null sink "out") is killed and
# started again on the same socket ROUNDS times while an MP3 plays through the
# five DSP stages (engine_probe restarts). Reports when sound came back after
# the server did, whether the position stood still while it was away, and
# the process's memory and threads before and after.
#   bench/engine/measure-reconnect.sh BUILD_DIR [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/../table.sh"
build=${1:-build}
rounds=${2:-10}
probe=$(realpath "$build/bench/engine/engine_probe")
work=$(mktemp -d /tmp/engine-reconnect.XXXXXX)
trap 'rm -rf "$work"' EXIT

export PULSE_RUNTIME_PATH=$work/run
mkdir -p "$PULSE_RUNTIME_PATH"
export PULSE_SERVER=unix:$work/native
server=(pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no
  --disable-shm=yes --log-target=file:"$work/pa.log"
  --load="module-null-sink sink_name=out rate=44100 channels=2 norewinds=1"
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native")

echo "== fixture"
sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth 120 sine 220 pinknoise vol 0.4
lame --quiet -b 192 "$work/music.wav" "$work/music.mp3"
rm -f "$work/music.wav"

echo "== $rounds restarts of the sound server under a playing MP3, five stages"
"$probe" restarts "$work/music.mp3" "$rounds" -- "${server[@]}" </dev/null | tee "$work/restarts.txt"

value() { awk -v name="$1" '$1 == name { print $2 }' "$work/restarts.txt"; }
spread() { awk -v name="$1" '$1 == name && NF >= 8 { print $6 " / " $8 }' "$work/restarts.txt"; }
table_section "engine output: the sound server restarted $rounds times"
sound=$(spread back_to_sound_ms)
table_row "server back to sound at the monitor: median / max, ms" "$sound" - - - "< 2000" \
  "$(table_met "${sound#* / } < 2000")"
table_row "rounds heard again / position held while away" \
  "$(value rounds_heard_again) / $(value rounds_position_held) of $rounds" - - - "all" -
table_row "memory growth: all rounds / second half, kB" \
  "$(value rss_growth_kb) / $(value rss_growth_second_half_kb)" - - - "flat" -
table_row "thread growth over the rounds" "$(value thread_growth)" - - - "0" \
  "$(table_met "$(value thread_growth) == 0")"
table_row "reconnections counted" "$(value reconnections)" - - - "$rounds" \
  "$(table_met "$(value reconnections) == $rounds")"
table_print
