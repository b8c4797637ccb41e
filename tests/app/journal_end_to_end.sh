#!/usr/bin/env bash
# What was heard, rendered again: the real player in a desktop session of its
# own (virtual X server, private session bus) plays a file while the sound
# server's sink is recorded, and a listening run makes every kind of change
# through the window and the media controls: boxes ticked and unticked,
# sliders clicked, the pitch moved and set back, a pause by Space, a seek by
# MPRIS, the output volume halved and set back by MPRIS. The journal saved
# with Ctrl+Shift+S, rendered by eqrender --journal, must be found in the
# recording bit for bit, the pause (and any moment the server ran dry) left
# out.
#   journal_end_to_end.sh PATH/TO/eqplayer WORK_DIR PATH/TO/eqrender PATH/TO/desktop_test_tool
set -uo pipefail
export PRIVATE_BUS=$(cd "$(dirname "$0")" && pwd)/private_bus.sh
export PLAYER_ON_BUS=$(cd "$(dirname "$0")" && pwd)/player_on_bus.sh
export LC_ALL=C.UTF-8
player=$1
work=$2
render=$3
tool=$4

if [ -z "${PULSE_SERVER:-}" ]; then
  echo "SKIP: PULSE_SERVER is not set (run under scripts/with-sound-server.sh)"
  exit 77
fi
for t in dbus-daemon gdbus xvfb-run xdotool xdpyinfo sox parecord; do
  command -v $t >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export PLAYER=$player WORK=$work RENDER=$render TOOL=$tool

# Noise that differs on the two sides and from moment to moment, so that the
# replay can be found in the recording at one place only.
sox -D -R -n -r 44100 -c 2 -b 16 "$work/heard.wav" synth 40 pinknoise vol 0.3 ||
  { echo "FAIL: the fixture"; exit 1; }

run_session() {
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24 -noreset" bash -c '
  set -u
  pids=()
  cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
  trap cleanup EXIT
  xdpyinfo >/dev/null 2>&1 || exit 3
  fail() {
    xdpyinfo >/dev/null 2>&1 || { echo "the virtual display went away: $*"; exit 3; }
    echo "FAIL: $*"
    [ -s "$WORK/player.log" ] && head -n 20 "$WORK/player.log"
    exit 1
  }
  source "$PRIVATE_BUS"
  start_private_bus "$WORK"

  source "$PLAYER_ON_BUS"
  wait_for() { # wanted value, property
    for _ in $(seq 1 200); do [ "$(get "$2")" = "$1" ] && return 0; sleep 0.05; done
    echo "waited for $2 = $1, last got $(get "$2")"
    return 1
  }
  position() { get Position | awk "{ print \$NF }"; }
  # Waits until seconds more of the file have been heard (up to 30 s).
  hear() {
    local until=$(( $(position) + ${1%.*} * 1000000 + (10#${1#*.} * 100000) ))
    for _ in $(seq 1 600); do [ "$(position)" -ge $until ] && return 0; sleep 0.05; done
    fail "the position did not reach $until (at $(position))"
  }
  click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

  parecord --device=out.monitor --raw --format=s16le --rate=44100 --channels=2 "$WORK/recording.raw" &
  rec=$!
  pids+=($rec)
  "$PLAYER" "$WORK/heard.wav" 2>"$WORK/player.log" &
  pids+=($!)
  wait_for Playing PlaybackStatus || fail "the player did not start playing"
  win=$(xdotool search --name "^Graphic Equalizer\$" | head -n 1)
  [ -n "$win" ] || fail "no window"
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"

  hear 0.5
  click 16 200                                 # Enable Equalizer
  hear 0.3
  for _ in 1 2 3; do click 88 150; done        # the 125 Hz band down three steps
  click 370 150                                # the amplification one step
  hear 0.4
  click 384 360                                # Reverb
  hear 0.3
  for _ in 1 2 3 4; do click 476 408; done     # its decay up four steps
  hear 0.3
  click 384 280                                # Echo mine
  click 352 248                                # Echo
  for _ in 1 2; do click 476 304; done         # the adjustable echo a longer delay
  hear 0.4
  click 272 370                                # the pitch one step
  hear 0.3
  xdotool key --window "$win" Home             # the focused pitch slider to its top
  hear 0.5
  call org.freedesktop.DBus.Properties.Set $iface Volume "<0.5>" >/dev/null ||
    fail "the MPRIS volume could not be set"  # half the output volume, on through the seek
  wait_for 0.5 Volume || fail "the volume did not become 0.5"
  hear 0.3
  click 16 248                                 # Auto Gain
  click 352 248                                # Echo off again
  hear 0.3
  xdotool key --window "$win" space            # pause ...
  wait_for Paused PlaybackStatus || fail "Space did not pause"
  size=$(stat -c %s "$WORK/recording.raw")
  for _ in $(seq 1 200); do [ $(stat -c %s "$WORK/recording.raw") -gt $((size + 88200)) ] && break; sleep 0.05; done
  xdotool key --window "$win" space            # ... and on, half a second later
  wait_for Playing PlaybackStatus || fail "Space did not resume"
  hear 0.3
  call $iface.Seek -- -2000000 >/dev/null || fail "the MPRIS seek failed"
  hear 0.5
  call org.freedesktop.DBus.Properties.Set $iface Volume "<1.0>" >/dev/null ||
    fail "the MPRIS volume could not be set"  # full volume again
  wait_for 1.0 Volume || fail "the volume did not become 1.0"
  hear 0.3
  xdotool key --window "$win" ctrl+0           # the file'\''s own rate again
  hear 0.5
  click 384 360                                # Reverb off
  hear 0.3

  xdotool key --window "$win" ctrl+shift+s
  for _ in $(seq 1 200); do
    dialog=$(xdotool search --onlyvisible --name "^Save journal\$" 2>/dev/null | head -n 1)
    [ -n "$dialog" ] && break
    sleep 0.05
  done
  [ -n "$dialog" ] || fail "no \"Save journal\" dialog"
  # The name it suggests, beside the file: Return takes it (again while the
  # dialog is still up, should a key have gone astray).
  journal="$WORK/heard (heard).eqjournal"
  for _ in $(seq 1 10); do
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool key --window "$dialog" Return
    for _ in $(seq 1 40); do [ -s "$journal" ] && break 2; sleep 0.05; done
  done
  [ -s "$journal" ] || { import -window root "$WORK/dialog.png" 2>/dev/null; fail "the journal was not saved"; }
  mv "$journal" "$WORK/heard.eqjournal"
  hear 1.5                                     # the journal'\''s last frames reach the sink
  xdotool key --window "$win" ctrl+q
  kill $rec; wait $rec 2>/dev/null
  exit 0
'
}

status=1
for attempt in 1 2 3; do
  run_session
  status=$?
  [ $status -eq 3 ] || break
  echo "the virtual X server was not reachable (attempt $attempt); trying again"
  sleep 1
done
[ $status -eq 0 ] || exit $status

echo "journal: $(wc -l <"$work/heard.eqjournal") lines, $(stat -c %s "$work/heard.eqjournal") bytes"
for kind in chain equalizer reverb adjustable-echo pitch-hz seek volume; do
  grep -q "\"$kind\"" "$work/heard.eqjournal" || { echo "FAIL: no \"$kind\" change in the journal"; cat "$work/heard.eqjournal"; exit 1; }
done
"$render" --journal "$work/heard.eqjournal" "$work/replay.wav" || { echo "FAIL: eqrender --journal"; exit 1; }
sox "$work/replay.wav" -t raw "$work/replay.raw" || exit 1
echo "replay: $(( $(stat -c %s "$work/replay.raw") / 4 )) frames; recording: $(( $(stat -c %s "$work/recording.raw") / 4 )) frames"
if ! "$tool" contains "$work/recording.raw" "$work/replay.raw"; then
  echo "FAIL: the replay is not what the sound server received"
  exit 1
fi
echo "PASS"
