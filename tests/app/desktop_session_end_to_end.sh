#!/usr/bin/env bash
# The real eqplayer in a desktop session of its own: a virtual X server (so
# that its error boxes are real windows that can be counted) and a private
# session bus. A burst of OpenUri calls that it must refuse (missing, mono,
# not a file, a NUL in the name) is answered call by call with D-Bus errors,
# opens no box, leaves the player alive and its memory flat.
#   desktop_session_end_to_end.sh PATH/TO/eqplayer WORK_DIR PATH/TO/open_uri_burst
# BURST (default 1000) sets how many refused calls the burst makes.
set -uo pipefail
export LC_ALL=C.UTF-8
player=$1
work=$2
burst_client=$3
burst=${BURST:-1000}

if [ -z "${PULSE_SERVER:-}" ]; then
  echo "SKIP: PULSE_SERVER is not set (run under scripts/with-sound-server.sh)"
  exit 77
fi
for tool in dbus-daemon gdbus xvfb-run xdotool xdpyinfo sox; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export PLAYER=$player WORK=$work BURST_CLIENT=$burst_client BURST_CALLS=$burst

sox -n -r 44100 -c 2 -b 16 "$work/tone ä.wav" synth 60 sine 440 vol 0.3 || { echo "FAIL: sox"; exit 1; }
sox -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 1 sine 440 vol 0.3 || { echo "FAIL: sox"; exit 1; }
printf 'plain text, not audio\n' >"$work/notes.mp3"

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
  dbus-daemon --session --address="unix:path=$WORK/bus" --nofork --nopidfile \
    --print-address=1 >"$WORK/bus.address" 2>"$WORK/bus.log" &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$WORK/bus.address" ] && break; sleep 0.05; done
  [ -s "$WORK/bus.address" ] || fail "the private dbus-daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus.address")

  name=org.mpris.MediaPlayer2.eqplayer
  path=/org/mpris/MediaPlayer2
  call() { gdbus call --session -t 20 -d $name -o $path -m "$@"; }
  status() {
    call org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus 2>/dev/null |
      cut -d"'\''" -f2
  }
  wait_status() {
    for _ in $(seq 1 200); do [ "$(status)" = "$1" ] && return 0; sleep 0.1; done
    return 1
  }
  boxes() { xdotool search --onlyvisible --name "^Error\$" 2>/dev/null | wc -l; }
  rss_kb() { awk "/^VmRSS:/ { print \$2 }" /proc/$1/status; }

  "$PLAYER" 2>"$WORK/player.log" &
  ppid=$!
  pids+=($ppid)
  wait_status Stopped || fail "the player did not come onto the bus"
  call org.mpris.MediaPlayer2.Player.OpenUri "file://$WORK/tone%20%C3%A4.wav" >/dev/null ||
    fail "OpenUri of a good file"
  wait_status Playing || fail "the good file does not play"

  # 1. Each kind of refusal, one at a time: the error and its text.
  refuse() { # URI, expected error name, expected text
    local err
    if err=$(call org.mpris.MediaPlayer2.Player.OpenUri "$1" 2>&1); then
      fail "OpenUri $1 was accepted"
    fi
    grep -qF "$2" <<<"$err" || fail "OpenUri $1: $err"
    grep -qF "$3" <<<"$err" || fail "OpenUri $1: no \"$3\" in $err"
  }
  refuse "file://$WORK/missing.wav" org.freedesktop.DBus.Error.Failed "Can'\''t play the file"
  refuse "file://$WORK/notes.mp3" org.freedesktop.DBus.Error.Failed "Can'\''t play the file"
  refuse "file://$WORK/mono.wav" org.freedesktop.DBus.Error.Failed "16-bit stereo sources only"
  refuse "https://example.org/a.mp3" org.freedesktop.DBus.Error.InvalidArgs "file:// URIs only"
  # A NUL decoded from the URI would cut the name short at a playable file.
  call org.mpris.MediaPlayer2.Player.OpenUri "file://$WORK/tone%20%C3%A4.wav" >/dev/null
  wait_status Playing || fail "the good file does not play again"
  refuse "file://$WORK/tone%20%C3%A4.wav%00.mp3" org.freedesktop.DBus.Error.InvalidArgs "NUL"
  [ "$(status)" = Playing ] || fail "a refused NUL URI stopped the file"
  [ "$(boxes)" -eq 0 ] || fail "a refused OpenUri opened an error box"

  # 2. The burst: every call sent at once, each answered with an error.
  rss_before=$(rss_kb $ppid)
  ( while kill -0 $ppid 2>/dev/null; do boxes; sleep 0.2; done >"$WORK/boxes.log" ) &
  watcher=$!
  "$BURST_CLIENT" "$BURST_CALLS" "file://$WORK/missing.wav" "file://$WORK/notes.mp3" \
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
  [ $((rss_after - rss_before)) -le 5120 ] || fail "memory grew by $((rss_after - rss_before)) kB"
  # The player still answers, and the last refusal left no file open.
  call org.mpris.MediaPlayer2.Player.OpenUri "file://$WORK/tone%20%C3%A4.wav" >/dev/null ||
    fail "OpenUri after the burst"
  wait_status Playing || fail "the good file does not play after the burst"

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
