#!/usr/bin/env bash
# The real eqplayer while its sound server is killed and started again on the
# same socket (a private PulseAudio server of this script's own, a private
# session bus): while the server is away MPRIS says Playing, the position
# stands still and the player answers at once; once the server is back the
# position moves on from where it stood, without a restart of the player.
#   server_restart_end_to_end.sh PATH/TO/eqplayer WORK_DIR
set -uo pipefail
source "$(dirname "$0")/private_bus.sh"
export LC_ALL=C.UTF-8
player=$1
work=$2
for tool in pulseaudio dbus-daemon playerctl gdbus sox lame; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/runtime" "$work/pulse"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
export PULSE_RUNTIME_PATH=$work/pulse
export PULSE_SERVER=unix:$work/native
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=offscreen

pids=()
pa_pid=
cleanup() {
  for p in "${pids[@]}" $pa_pid; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -s "$work/player.log" ] && { echo "--- player.log"; head -n 20 "$work/player.log"; }
  exit 1
}
start_server() {
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
    --disable-shm=yes --log-target=file:"$work/pa.log" \
    --load="module-null-sink sink_name=out rate=44100 channels=2 norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
    </dev/null >/dev/null 2>&1 &
  pa_pid=$!
  for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && return 0; sleep 0.05; done
  fail "the private PulseAudio server did not start"
}
# a < b for decimals
lt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 60 sine 440 vol 0.3 || fail "sox"
lame --quiet "$work/tone.wav" "$work/tone.mp3" || fail "lame"
start_server
start_private_bus "$work"
pc() { playerctl -p eqplayer "$@"; }
# The Position property as the player says it (microseconds; playerctl's own
# position may be reckoned on from an earlier reading).
position_us() {
  timeout 1 gdbus call --session -d org.mpris.MediaPlayer2.eqplayer -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Position | grep -o '[0-9]*' | tail -n 1
}

"$player" "$work/tone.mp3" 2>"$work/player.log" &
pids+=($!)
for _ in $(seq 1 200); do [ "$(pc status 2>/dev/null)" = Playing ] && break; sleep 0.1; done
[ "$(pc status 2>/dev/null)" = Playing ] || fail "no Playing status on the bus"
for _ in $(seq 1 200); do lt 0.5 "$(pc position)" && break; sleep 0.05; done

kill -KILL $pa_pid
wait $pa_pid 2>/dev/null
pa_pid=
# The position comes to stand (the player has noticed), then stays.
held=""
for _ in $(seq 1 100); do
  a=$(position_us); sleep 0.1; b=$(position_us)
  [ -n "$a" ] && [ "$a" = "$b" ] && { held=$b; break; }
done
[ -n "$held" ] || fail "the position did not stand while the server was away"
for _ in 1 2 3; do
  # Each call answered within a second: the player is not stuck.
  status=$(timeout 1 playerctl -p eqplayer status) || fail "the player did not answer while the server was away"
  [ "$status" = Playing ] || fail "status '$status' while the server was away"
  p=$(position_us) || fail "no position while the server was away"
  [ "$p" = "$held" ] || fail "the position moved while the server was away: $held -> $p us"
done

start_server
moved=""
for _ in $(seq 1 100); do
  p=$(position_us)
  [ -n "$p" ] && [ "$p" -gt "$held" ] && { moved=$p; break; }
  sleep 0.05
done
[ -n "$moved" ] || fail "the position did not move on from $held us after the server came back"
[ "$(pc status)" = Playing ] || fail "status $(pc status) after the server came back"
# The sound reaches the new server: the player's stream is there, playing.
pactl list short sink-inputs | grep -q . || fail "no stream on the server that came back"
echo "PASS (held at $held us, moving again: $moved us)"
