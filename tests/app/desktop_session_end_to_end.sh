#!/usr/bin/env bash
# The real eqplayer in a desktop session of its own: a virtual X server (its
# error boxes are real windows that can be counted, its sliders can be
# clicked) and a private session bus, the sound server's sink recorded.
#  1. MPRIS Volume: the output is the file bit for bit at 1.0 and exactly half
#     at 0.5 (a file whose samples are all even); out-of-range values clamp.
#  2. MPRIS Rate follows the pitch slider (over the file's own rate), with
#     MinimumRate/MaximumRate from the slider's range and PropertiesChanged.
#  3. Seeked when a looping module goes back to its start.
#  4. A burst of OpenUri calls that it must refuse (missing, not audio, mono,
#     a NUL in the name) is answered call by call with D-Bus errors, opens no
#     box, leaves the player alive and its memory flat.
#  5. One player per desktop: `eqplayer FILE` (a relative name with a space
#     and a non-ASCII letter) hands FILE to the running player and ends with
#     status 0; files that cannot play, handed over while a box is up, show
#     one box at a time; `eqplayer --new-instance FILE` starts a second one.
#   desktop_session_end_to_end.sh PATH/TO/eqplayer WORK_DIR PATH/TO/desktop_test_tool
# BURST (default 1000) sets how many refused calls the burst makes.
set -uo pipefail
export PRIVATE_BUS=$(cd "$(dirname "$0")" && pwd)/private_bus.sh
export PLAYER_ON_BUS=$(cd "$(dirname "$0")" && pwd)/player_on_bus.sh
export LC_ALL=C.UTF-8
player=$1
work=$2
tool=$3
burst=${BURST:-1000}

if [ -z "${PULSE_SERVER:-}" ]; then
  echo "SKIP: PULSE_SERVER is not set (run under scripts/with-sound-server.sh)"
  exit 77
fi
for t in dbus-daemon gdbus xvfb-run xdotool xdpyinfo sox parecord pactl readelf; do
  command -v $t >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export PLAYER=$player WORK=$work TOOL=$tool BURST_CALLS=$burst

# Fixtures: noise whose samples are all even (twice a quieter noise, so that
# half of it is exact), a long tone, a mono file, a text file, a module.
sox -D -R -n -r 44100 -c 2 -b 16 "$work/half.wav" synth 1.5 whitenoise vol 0.25 &&
  sox -D -v 2 "$work/half.wav" "$work/noise ä.wav" &&
  sox "$work/half.wav" -t raw "$work/half.raw" &&
  sox "$work/noise ä.wav" -t raw "$work/noise.raw" &&
  sox -n -r 44100 -c 2 -b 16 "$work/tone ä.wav" synth 60 sine 440 vol 0.3 &&
  sox -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 1 sine 440 vol 0.3 &&
  printf 'plain text, not audio\n' >"$work/notes.mp3" &&
  "$tool" tiny-module "$work/loop.mod" || { echo "FAIL: the fixtures"; exit 1; }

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
    for log in "$WORK"/player*.log; do [ -s "$log" ] && { echo "--- $log"; head -n 20 "$log"; }; done
    exit 1
  }
  source "$PRIVATE_BUS"
  start_private_bus "$WORK"

  source "$PLAYER_ON_BUS"
  set_volume() { call org.freedesktop.DBus.Properties.Set $iface Volume "<$1>" >/dev/null; }
  wait_for() { # wanted value, property
    for _ in $(seq 1 200); do [ "$(get "$2")" = "$1" ] && return 0; sleep 0.05; done
    echo "waited for $2 = $1, last got $(get "$2")"
    return 1
  }
  # Whether property $1 is $2 to nine decimals (up to 10 s).
  near() { awk -v a="$1" -v b="$2" "BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 1e-9) }"; }
  ratio() { awk -v a="$1" -v b="$2" "BEGIN { printf \"%.17g\", a / b }"; }
  wait_near() {
    for _ in $(seq 1 200); do near "$(get "$1")" "$2" && return 0; sleep 0.05; done
    echo "waited for $1 = $2, last got $(get "$1")"
    return 1
  }
  boxes() { xdotool search --onlyvisible --name "^Error\$" 2>/dev/null | wc -l; }
  rss_kb() { awk "/^VmRSS:/ { print \$2 }" /proc/$1/status; }

  "$PLAYER" 2>"$WORK/player.log" &
  ppid=$!
  pids+=($ppid)
  wait_for Stopped PlaybackStatus || fail "the player did not come onto the bus"
  gdbus monitor --session -d $name -o $path >"$WORK/monitor.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q "^Monitoring" "$WORK/monitor.log" && break; sleep 0.05; done
  grep -q "^Monitoring" "$WORK/monitor.log" || fail "gdbus monitor did not start"
  win=$(xdotool search --name "^Graphic Equalizer\$" | head -n 1)
  [ -n "$win" ] || fail "no window"

  # 1. Volume. Plays a file to its end while the sink is recorded, then looks
  # for the expected frames in the recording.
  heard_as() { # URI, expected raw frames, recording
    parecord --device=out.monitor --raw --format=s16le --rate=44100 --channels=2 "$3" &
    local rec=$!
    for _ in $(seq 1 100); do pactl list short source-outputs | grep -q . && break; sleep 0.05; done
    call $iface.OpenUri "$1" >/dev/null || fail "OpenUri $1"
    wait_for Stopped PlaybackStatus || fail "$1 did not end"
    local found=1
    for _ in $(seq 1 50); do
      "$TOOL" contains "$3" "$2" >"$3.txt" && { found=0; break; }
      sleep 0.1
    done
    kill -INT $rec
    wait $rec
    cat "$3.txt"
    return $found
  }
  [ "$(get Volume)" = 1.0 ] || fail "Volume starts at $(get Volume)"
  heard_as "file://$WORK/noise%20%C3%A4.wav" "$WORK/noise.raw" "$WORK/full.raw" ||
    fail "at volume 1.0 the sink did not get the file bit for bit"
  set_volume 0.5 || fail "Volume cannot be set"
  [ "$(get Volume)" = 0.5 ] || fail "Volume after setting 0.5: $(get Volume)"
  heard_as "file://$WORK/noise%20%C3%A4.wav" "$WORK/half.raw" "$WORK/half-heard.raw" ||
    fail "at volume 0.5 the sink did not get exactly half of each sample"
  set_volume 1.7
  [ "$(get Volume)" = 1.0 ] || fail "Volume 1.7 became $(get Volume), not 1.0"
  set_volume -0.2
  [ "$(get Volume)" = 0.0 ] || fail "Volume -0.2 became $(get Volume), not 0.0"
  set_volume 1.0
  for want in "'\''Volume'\'': <0.5>" "'\''Volume'\'': <0.0>" "'\''Volume'\'': <1.0>"; do
    grep -qF "$want" "$WORK/monitor.log" || fail "no PropertiesChanged with $want"
  done

  # 2. Rate follows the pitch slider, over the file'\''s own rate (44100 Hz).
  call $iface.OpenUri "file://$WORK/tone%20%C3%A4.wav" >/dev/null || fail "OpenUri of the tone"
  wait_near Rate 1 || fail "Rate of a file at its own rate"
  near "$(get MinimumRate)" "$(ratio 100 44100)" || fail "MinimumRate $(get MinimumRate)"
  near "$(get MaximumRate)" "$(ratio 100000 44100)" || fail "MaximumRate $(get MaximumRate)"
  # A click on the pitch slider'\''s track, below its handle: one step down,
  # 99999 Hz; then End, its bottom: 100 Hz; then Ctrl+0: the file'\''s own rate.
  xdotool mousemove --window "$win" 272 340 click 1
  wait_near Rate "$(ratio 99999 44100)" || fail "Rate after a click on the pitch slider"
  xdotool key --window "$win" End
  wait_near Rate "$(ratio 100 44100)" || fail "Rate with the pitch slider at 100 Hz"
  xdotool key --window "$win" ctrl+0
  wait_near Rate 1 || fail "Rate after Ctrl+0"
  changes=$(grep -c "'\''Rate'\'': <" "$WORK/monitor.log")
  [ "$changes" -ge 3 ] || fail "PropertiesChanged told of the rate $changes times"

  # 3. A module loops: each pass that is heard going back sends Seeked.
  before=$(grep -c "Player.Seeked" "$WORK/monitor.log")
  call $iface.OpenUri "file://$WORK/loop.mod" >/dev/null || fail "OpenUri of the module"
  length=$(call org.freedesktop.DBus.Properties.Get $iface Metadata | grep -o "mpris:length.: <int64 [0-9]*" |
           grep -o "[0-9]*\$")
  { [ "${length:-0}" -gt 500000 ] && [ "${length:-0}" -lt 2000000 ]; } || fail "module length $length us"
  seen=0
  for _ in $(seq 1 200); do
    seen=$(( $(grep -c "Player.Seeked" "$WORK/monitor.log") - before ))
    [ $seen -ge 2 ] && break
    sleep 0.05
  done
  [ $seen -ge 2 ] || fail "$seen Seeked signals in 10 s of a module whose pass is $length us"
  for at in $(grep "Player.Seeked" "$WORK/monitor.log" | tail -n 2 | grep -o "int64 [0-9]*" | cut -d" " -f2); do
    [ "$at" -lt $((length / 2)) ] || fail "Seeked to $at us, not near the start of a pass of $length us"
  done
  [ "$(get PlaybackStatus)" = Playing ] || fail "the module does not play on"

  # 4. The refusals, one at a time: the error and its text.
  call $iface.OpenUri "file://$WORK/tone%20%C3%A4.wav" >/dev/null || fail "OpenUri of the tone"
  refuse() { # URI, expected error name, expected text
    local err
    if err=$(call $iface.OpenUri "$1" 2>&1); then
      fail "OpenUri $1 was accepted"
    fi
    grep -qF "$2" <<<"$err" || fail "OpenUri $1: $err"
    grep -qF "$3" <<<"$err" || fail "OpenUri $1: no \"$3\" in $err"
  }
  # A NUL decoded from the URI would cut the name short at a playable file.
  refuse "file://$WORK/tone%20%C3%A4.wav%00.mp3" org.freedesktop.DBus.Error.InvalidArgs "NUL"
  [ "$(get PlaybackStatus)" = Playing ] || fail "a refused NUL URI stopped the file"
  refuse "https://example.org/a.mp3" org.freedesktop.DBus.Error.InvalidArgs "file:// URIs only"
  refuse "file://$WORK/missing.wav" org.freedesktop.DBus.Error.Failed "Can'\''t play the file"
  refuse "file://$WORK/notes.mp3" org.freedesktop.DBus.Error.Failed "Can'\''t play the file"
  refuse "file://$WORK/mono.wav" org.freedesktop.DBus.Error.Failed "16-bit stereo sources only"
  [ "$(boxes)" -eq 0 ] || fail "a refused OpenUri opened an error box"

  # The burst: every call sent at once, each answered with an error.
  rss_before=$(rss_kb $ppid)
  ( while kill -0 $ppid 2>/dev/null; do boxes; sleep 0.2; done >"$WORK/boxes.log" ) &
  watcher=$!
  "$TOOL" open-uri-burst "$BURST_CALLS" "file://$WORK/missing.wav" "file://$WORK/notes.mp3" \
    "file://$WORK/mono.wav" "file://$WORK/tone%20%C3%A4.wav%00.mp3" >"$WORK/burst.out" 2>&1
  burst_status=$?
  kill $watcher 2>/dev/null
  cat "$WORK/burst.out"
  kill -0 $ppid 2>/dev/null || fail "the player died in the burst"
  [ $burst_status -eq 0 ] || fail "calls were left without an answer"
  grep -q " 0 accepted, $BURST_CALLS refused" "$WORK/burst.out" || fail "not every call was refused"
  max_boxes=$(sort -n "$WORK/boxes.log" | tail -n 1)
  [ "${max_boxes:-0}" -eq 0 ] || fail "$max_boxes error boxes during the burst"
  rss_after=$(rss_kb $ppid)
  echo "RSS before the burst of $BURST_CALLS refused calls: $rss_before kB, after: $rss_after kB"
  if readelf -d "$PLAYER" 2>/dev/null | grep -q "lib[at]san"; then
    # AddressSanitizer keeps freed memory in quarantine (hundreds of MB), and
    # the shadow memory of either sanitizer grows with every page touched
    # (ThreadSanitizer: 5.6 MB over a burst), so the resident size tells
    # nothing; the leak check of AddressSanitizer at exit (a leak fails the
    # exit status checked below) stands in for it.
    echo "memory growth not measured: a sanitizer build"
  else
    [ $((rss_after - rss_before)) -le 5120 ] || fail "memory grew by $((rss_after - rss_before)) kB"
  fi
  # The player still answers.
  call $iface.OpenUri "file://$WORK/tone%20%C3%A4.wav" >/dev/null || fail "OpenUri after the burst"
  wait_for Playing PlaybackStatus || fail "the good file does not play after the burst"

  # 5. A second launch hands its file over; the first one plays it.
  players() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.ListNames |
      grep -o "org.mpris.MediaPlayer2.eqplayer[.a-z0-9]*"
  }
  cp "$WORK/noise ä.wav" "$WORK/handed over ä.wav"
  start=$(date +%s%N)
  ( cd "$WORK" && exec "$PLAYER" "handed over ä.wav" ) 2>"$WORK/player-second.log" &
  second=$!
  for _ in $(seq 1 400); do kill -0 $second 2>/dev/null || break; sleep 0.05; done
  kill -0 $second 2>/dev/null && { kill $second; fail "the second launch did not end"; }
  wait $second
  st=$?
  echo "the second launch ended after $(( ($(date +%s%N) - start) / 1000000 )) ms"
  [ $st -eq 0 ] || fail "the second launch ended with $st"
  opened=0
  for _ in $(seq 1 200); do
    get Metadata | grep -qF "file://$WORK/handed%20over%20%C3%A4.wav" && { opened=1; break; }
    sleep 0.05
  done
  [ $opened -eq 1 ] || fail "the running player did not open the handed-over file: $(get Metadata)"
  [ "$(get PlaybackStatus)" = Playing ] || fail "the handed-over file does not play"
  [ "$(players | wc -l)" -eq 1 ] || fail "more than one player on the bus: $(players)"
  [ -z "$(grep -v "^This plugin" "$WORK/player-second.log")" ] || fail "the second launch said: $(cat "$WORK/player-second.log")"

  # Files that cannot play, handed over from several launches at once: the
  # first shows its box, the others come while it is up and show none.
  launches=()
  for f in missing1.wav missing2.wav notes.mp3 mono.wav; do
    "$PLAYER" "$WORK/$f" 2>/dev/null &
    launches+=($!)
  done
  wait_boxes() { for _ in $(seq 1 200); do [ "$(boxes)" -eq "$1" ] && return 0; sleep 0.05; done; return 1; }
  wait_boxes 1 || fail "no error box for a handed-over file that cannot play"
  for l in "${launches[@]}"; do
    wait $l || fail "a launch that handed over a file ended with $?"
  done
  [ "$(boxes)" -eq 1 ] || fail "$(boxes) error boxes at once"
  box=$(xdotool search --onlyvisible --name "^Error\$" | head -n 1)
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key --window "$box" Return
  wait_boxes 0 || fail "the error box did not close"
  kill -0 $ppid 2>/dev/null || fail "the player died"

  # --new-instance starts a player of its own.
  "$PLAYER" --new-instance "$WORK/tone ä.wav" 2>"$WORK/player-new.log" &
  newpid=$!
  pids+=($newpid)
  for _ in $(seq 1 200); do players | grep -qx "$name.instance$newpid" && break; sleep 0.05; done
  players | grep -qx "$name.instance$newpid" || fail "--new-instance did not start a second player: $(players)"
  gdbus call --session -d $name.instance$newpid -o $path -m org.mpris.MediaPlayer2.Quit >/dev/null
  wait $newpid
  st=$?
  [ $st -eq 0 ] || fail "the second player ended with $st"

  call org.mpris.MediaPlayer2.Quit >/dev/null
  wait $ppid
  st=$?
  [ $st -eq 0 ] || fail "the player ended with $st after Quit"
  echo PASS
'
}

for attempt in 1 2 3; do
  run_session
  status=$?
  [ $status -eq 3 ] || exit $status
  echo "the virtual X server was not reachable (attempt $attempt); trying again"
  sleep 1
done
exit 1
