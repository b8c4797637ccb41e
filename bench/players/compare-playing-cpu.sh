#!/usr/bin/env bash
# What playing costs, eqplayer against the players people compare it with, on
# the same MP3 (three minutes of a tone over pink noise, made here), each
# into the same private PulseAudio server (null sink, its threads real-time
# as a desktop's) and, where it has a window, on the same private Xvfb:
#   eqplayer with its window shown and all five effects switched on;
#   Audacious with its GTK window and its equalizer on;
#   mpv --no-video with a ten-band lavfi equalizer;
#   mpg123 -q -o pulse (no effects, nothing drawn);
#   pacat --latency-msec=48 playing the same audio decoded to WAV, eqplayer's
#   server buffer (the peer for the server's share only).
# Each round plays them in turn, ROUND_SECONDS each; the process's CPU time
# (utime + stime of /proc/PID/stat) and the sound server's are counted over
# the same ROUND_SECONDS, after SETTLE_SECONDS of playing. The figures are
# the medians of ROUNDS rounds, as % of one core.
#   bench/players/compare-playing-cpu.sh BUILD_DIR [ROUNDS] [ROUND_SECONDS]
# Environment: SETTLE_SECONDS (default 3), KEEP_WORK (set: keep the work
# folder), SHOTS (a folder: a screenshot of the display as each one plays),
# SERVER_SHM=yes (the players hand their sound to the server in shared
# memory, as on a desktop; by default it goes through the socket, as on the
# test server).
set -euo pipefail
# A session bus of its own (eqplayer and Audacious look for one).
if [ -z "${PLAYERS_OWN_BUS:-}" ]; then
  PLAYERS_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../table.sh"
build=$(realpath "${1:-build}")
rounds=${2:-3}
seconds=${3:-30}
settle=${SETTLE_SECONDS:-3}
eqplayer=$build/app/eqplayer
for tool in Xvfb xdotool pulseaudio pacat sox lame mpg123 mpv audacious dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed (scripts/install-deps.sh test)" >&2; exit 1; }
done
[ -x "$eqplayer" ] || { echo "$0: $eqplayer is not built" >&2; exit 1; }

work=$(mktemp -d /tmp/eqplayer-players.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Everything the players write (configuration, caches) stays in here.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_RUNTIME_DIR=$work/xdg PULSE_RUNTIME_PATH=$work/pulse
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# The display.
display=:$((200 + RANDOM % 600))
Xvfb "$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

# The sound server, as measure-output.sh starts it.
shm_option=--disable-shm=yes
[ "${SERVER_SHM:-no}" = yes ] && shm_option=
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
  --high-priority=yes --realtime=yes $shm_option --log-target=file:"$work/pa.log" \
  --load="module-null-sink sink_name=out rate=44100 channels=2 norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  </dev/null >/dev/null 2>&1 &
pa_pid=$!
pids+=($pa_pid)
export PULSE_SERVER=unix:$work/native
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null || { echo "$0: the sound server did not start" >&2; exit 1; }

echo "== fixtures"
sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth 180 sine 220 pinknoise vol 0.4
lame --quiet -b 192 "$work/music.wav" "$work/music.mp3"

# The same ten bands everywhere, the ones engine_probe gives eqplayer's
# equalizer, at the ISO octave frequencies.
gains=(-6 -4 -2 0 2 4 2 0 -2 -4)
freqs=(31 62 125 250 500 1000 2000 4000 8000 16000)
lavfi=""
for i in "${!freqs[@]}"; do
  lavfi+="${lavfi:+,}equalizer=f=${freqs[$i]}:t=o:w=1:g=${gains[$i]}"
done
mkdir -p "$XDG_CONFIG_HOME/audacious"
cat >"$XDG_CONFIG_HOME/audacious/config" <<EOF
[audacious]
equalizer_active=TRUE
equalizer_autoload=FALSE
equalizer_bands=$(IFS=,; echo "${gains[*]}")
equalizer_preamp=0
show_interface=TRUE
resume_playback_on_startup=FALSE
EOF

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)

# Clicks the check boxes of eqplayer's five effects in window $1.
switch_on_effects() {
  local at
  for at in 16,200 16,248 352,248 384,280 384,360; do
    xdotool mousemove --window "$1" "${at%,*}" "${at#*,}" click 1
  done
}

window_of() { # TITLE PID: waits up to 20 s
  local id
  for _ in $(seq 1 400); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# The sink's inputs now (a player counts as playing once it has one).
playing() { pactl list short sink-inputs 2>/dev/null | grep -c . || true; }

# Starts player NAME, waits until it plays, settles, counts; prints
# "process_percent server_percent".
measure() { # NAME
  local name=$1 pid win
  case $name in
    eqplayer)
      "$eqplayer" --new-instance "$work/music.mp3" >"$work/eqplayer.log" 2>&1 &
      pid=$!
      win=$(window_of "^Graphic Equalizer$" $pid) || { echo "- -"; return; }
      sleep 0.5
      switch_on_effects "$win" ;;
    audacious)
      audacious -G "$work/music.mp3" >"$work/audacious.log" 2>&1 &
      pid=$! ;;
    mpv)
      mpv --no-config --no-video --really-quiet --ao=pulse --af="lavfi=[$lavfi]" "$work/music.mp3" \
        >"$work/mpv.log" 2>&1 &
      pid=$! ;;
    mpg123)
      mpg123 -q -o pulse "$work/music.mp3" >"$work/mpg123.log" 2>&1 &
      pid=$! ;;
    pacat)
      pacat --latency-msec=48 "$work/music.wav" >"$work/pacat.log" 2>&1 &
      pid=$! ;;
  esac
  pids+=($pid)
  for _ in $(seq 1 400); do [ "$(playing)" -gt 0 ] && break; sleep 0.05; done
  sleep "$settle"
  if [ -n "${SHOTS:-}" ]; then import -window root "$SHOTS/$name.png" 2>/dev/null || true; fi
  local p0 s0 t0 p1 s1 t1
  p0=$(ticks $pid) s0=$(ticks $pa_pid) t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(ticks $pid) s1=$(ticks $pa_pid) t1=$(date +%s.%N)
  local alive=yes
  kill -0 $pid 2>/dev/null || alive=no
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  # Until its stream has gone, so that the next player starts on a quiet server.
  for _ in $(seq 1 200); do [ "$(playing)" -eq 0 ] && break; sleep 0.05; done
  if [ $alive = no ]; then echo "- -"; return; fi
  awk -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    'BEGIN { w = t1 - t0; printf "%.2f %.2f\n", 100 * p / hz / w, 100 * s / hz / w }'
}

players=(eqplayer audacious mpv mpg123 pacat)
declare -A proc server
run_all() {
  local round name figures
  for round in $(seq 1 "$rounds"); do
    echo "== round $round: ${players[*]}, $seconds s each"
    for name in "${players[@]}"; do
      figures=$(measure "$name")
      echo "$name process_cpu_percent ${figures% *} server_cpu_percent ${figures#* }"
      proc[$name]+="${figures% *} "
      server[$name]+="${figures#* } "
    done
  done
}
run_all

median() { printf '%s\n' $1 | grep -v '^-$' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR == 0) { print "-"; exit }
  printf "%.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median of the rounds' ratios A/B (each round's players measured side by side).
ratio_median() { # A_FIGURES B_FIGURES
  paste <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '$1 != "-" && $2 != "-" && $2 > 0 { print $1 / $2 }' |
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
      printf "%.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for name in "${players[@]}"; do
  echo "median $name process $(median "${proc[$name]}") server $(median "${server[$name]}")"
done
ours=$(median "${proc[eqplayer]}")
transport=$([ "${SERVER_SHM:-no}" = yes ] && echo "sound in shared memory" || echo "sound through the socket")
table_section "playing an MP3, $rounds x $seconds s in turns, $transport, % of one core, medians (ratio: of the rounds)"
for peer in "audacious:Audacious, GTK window, equalizer on:0.6" "mpv:mpv --no-video, 10-band lavfi equalizer:0.6" \
  "mpg123:mpg123 -q -o pulse:2"; do
  IFS=: read -r key label limit <<<"$peer"
  r=$(ratio_median "${proc[eqplayer]}" "${proc[$key]}")
  table_row "eqplayer process (window shown, 5 effects)" "$ours" "$label" "$(median "${proc[$key]}")" "$r" \
    "ratio <= $limit" "$(table_met "$r <= $limit")"
done
r=$(ratio_median "${server[eqplayer]}" "${server[pacat]}")
table_row "sound server serving it" "$(median "${server[eqplayer]}")" "pacat --latency-msec=48" \
  "$(median "${server[pacat]}")" "$r" "ratio <= 1" "$(table_met "$r <= 1")"
table_print
