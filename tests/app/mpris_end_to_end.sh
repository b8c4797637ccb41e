#!/usr/bin/env bash
# The real eqplayer on a private session bus (a dbus-daemon of its own),
# driven as the desktop drives it: playerctl for status, play-pause,
# position and metadata, gdbus for Seek, SetPosition, OpenUri and Quit, and
# gdbus monitor for the signals. Then once more without any session bus: the
# player runs and says nothing.
#   mpris_end_to_end.sh PATH/TO/eqplayer WORK_DIR
set -uo pipefail
source "$(dirname "$0")/private_bus.sh"
# File names and tags with non-ASCII letters pass through lame, gdbus and
# playerctl in UTF-8 whatever the calling locale.
export LC_ALL=C.UTF-8
player=$1
work=$2

if [ -z "${PULSE_SERVER:-}" ]; then
  echo "SKIP: PULSE_SERVER is not set (run under scripts/with-sound-server.sh)"
  exit 77
fi
for tool in dbus-daemon playerctl gdbus sox lame; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=offscreen

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/player*.log; do [ -s "$log" ] && { echo "--- $log"; head -n 20 "$log"; }; done
  exit 1
}
# Polls a command until its output equals the wanted text (up to 20 s).
wait_for() {
  local want=$1; shift
  local got=""
  for _ in $(seq 1 200); do
    got=$("$@" 2>/dev/null)
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  echo "waited for '$want' from '$*', last got '$got'"
  return 1
}
# The player's own chatter, without the lines of the offscreen platform.
own_stderr() { grep -v -e '^This plugin does not support' "$1" || true; }
# a <= b for decimals
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
# The position once it is within LO..HI seconds, waiting up to 2 s: after a
# seek, Position is what has been heard, which reaches the new place once that
# sound has played (tens of milliseconds). Prints the last position read.
position_within() {
  local p=""
  for _ in $(seq 1 40); do
    p=$(pc position 2>/dev/null)
    if [ -n "$p" ] && le "$1" "$p" && le "$p" "$2"; then echo "$p"; return 0; fi
    sleep 0.05
  done
  echo "$p"
  return 1
}

# Fixtures: a tagged MP3, an untagged WAV with a non-ASCII name, a short WAV.
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 30 sine 440 vol 0.3 || fail "sox"
lame --quiet --tt "Morning Tune" --ta "The Testers" --tl "Fixtures, Vol. 1" \
  "$work/tone.wav" "$work/tagged.mp3" || fail "lame"
mv "$work/tone.wav" "$work/long tone ä.wav"
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 1.5 sine 440 vol 0.3 || fail "sox"

start_private_bus "$work"

name=org.mpris.MediaPlayer2.eqplayer
path=/org/mpris/MediaPlayer2
pc() { playerctl -p eqplayer "$@"; }
call() { gdbus call --session -d $name -o $path -m "$@"; }

# 1. A tagged MP3 from the command line.
"$player" "$work/tagged.mp3" 2>"$work/player.log" &
ppid=$!
pids+=($ppid)
wait_for Playing pc status || fail "no Playing status on the bus"
gdbus monitor --session -d $name -o $path >"$work/monitor.log" 2>&1 &
pids+=($!)
# It says so once it has found the player on the bus, after subscribing.
for _ in $(seq 1 200); do grep -q "^Monitoring" "$work/monitor.log" && break; sleep 0.05; done
grep -q "^Monitoring" "$work/monitor.log" || fail "gdbus monitor did not start"

[ "$(pc metadata xesam:title)" = "Morning Tune" ] || fail "title: $(pc metadata xesam:title)"
[ "$(pc metadata xesam:artist)" = "The Testers" ] || fail "artist: $(pc metadata xesam:artist)"
[ "$(pc metadata xesam:album)" = "Fixtures, Vol. 1" ] || fail "album: $(pc metadata xesam:album)"
[ "$(pc metadata xesam:url)" = "file://$work/tagged.mp3" ] || fail "url: $(pc metadata xesam:url)"
length=$(pc metadata mpris:length)
{ [ "$length" -gt 29900000 ] && [ "$length" -lt 30200000 ]; } || fail "length $length us, not 30 s"
track=$(pc metadata mpris:trackid)
[ -n "$track" ] || fail "no track id"
props=$(gdbus call --session -d $name -o $path -m org.freedesktop.DBus.Properties.GetAll \
  org.mpris.MediaPlayer2)
for want in "'Identity': <'eqplayer'>" "'DesktopEntry': <'eqplayer'>" "'CanQuit': <true>" \
            "'SupportedUriSchemes': <['file']>" "'HasTrackList': <false>" "audio/flac"; do
  grep -qF "$want" <<<"$props" || fail "org.mpris.MediaPlayer2 lacks $want: $props"
done
props=$(gdbus call --session -d $name -o $path -m org.freedesktop.DBus.Properties.GetAll \
  org.mpris.MediaPlayer2.Player)
for want in "'CanPlay': <true>" "'CanPause': <true>" "'CanSeek': <true>" "'CanControl': <true>" \
            "'CanGoNext': <false>" "'Rate': <1.0>" "'Volume': <1.0>"; do
  grep -qF "$want" <<<"$props" || fail "org.mpris.MediaPlayer2.Player lacks $want: $props"
done

# 2. play-pause pauses where it is and resumes from there.
pc play-pause
wait_for Paused pc status || fail "play-pause did not pause"
p1=$(pc position)
sleep 0.6
p2=$(pc position)
[ "$p1" = "$p2" ] || fail "the position moved while paused: $p1 -> $p2"
pc play-pause
wait_for Playing pc status || fail "play-pause did not resume"
p3=$(pc position)
le "$p2" "$p3" || fail "resumed before where it paused: $p2 -> $p3"
le "$p3" 20 || fail "position $p3 s after a few seconds"

# 3. Seek and SetPosition (microseconds), Seeked after each.
call org.mpris.MediaPlayer2.Player.SetPosition "$track" 10000000 >/dev/null || fail "SetPosition"
p=$(position_within 10 15) || fail "position $p s after SetPosition to 10 s"
call org.mpris.MediaPlayer2.Player.Seek -- -4000000 >/dev/null || fail "Seek"
p=$(position_within 6 11) || fail "position $p s after seeking back 4 s from 10 s"
call org.mpris.MediaPlayer2.Player.Seek -- -100000000 >/dev/null || fail "Seek before the start"
p=$(position_within 0 5) || fail "position $p s after seeking back before the start"
# Another track's id, or a place past the end, is ignored.
call org.mpris.MediaPlayer2.Player.SetPosition /eqplayer/track/99 20000000 >/dev/null
call org.mpris.MediaPlayer2.Player.SetPosition "$track" 99000000000 >/dev/null
p=$(pc position)
le "$p" 9 || fail "an ignored SetPosition moved the position to $p s"
pc position 12 # playerctl's own SetPosition
p=$(position_within 12 17) || fail "position $p s after playerctl position 12"

# 4. OpenUri opens as Open File does; only file:// is taken.
uri="file://$work/long%20tone%20%C3%A4.wav"
call org.mpris.MediaPlayer2.Player.OpenUri "$uri" >/dev/null || fail "OpenUri"
wait_for "long tone ä.wav" pc metadata xesam:title || fail "OpenUri did not open the WAV"
[ "$(pc metadata xesam:url)" = "$uri" ] || fail "url after OpenUri: $(pc metadata xesam:url)"
[ -z "$(pc metadata xesam:artist 2>/dev/null)" ] || fail "an artist for an untagged file"
[ "$(pc metadata mpris:trackid)" != "$track" ] || fail "the track id did not change"
[ "$(pc status)" = Playing ] || fail "the opened file does not play"
if err=$(call org.mpris.MediaPlayer2.Player.OpenUri "https://example.org/a.mp3" 2>&1); then
  fail "OpenUri took an https URI"
fi
grep -q InvalidArgs <<<"$err" || fail "OpenUri https: $err"
[ "$(pc metadata xesam:title)" = "long tone ä.wav" ] || fail "a refused URI changed the file"

# 5. A stream that ends is Stopped; Play starts it again; Stop stops.
call org.mpris.MediaPlayer2.Player.OpenUri "file://$work/short.wav" >/dev/null
wait_for short.wav pc metadata xesam:title || fail "short.wav not opened"
wait_for Stopped pc status || fail "the end of the stream did not show as Stopped"
pc play
wait_for Playing pc status || fail "Play after the end did not start again"
pc stop
wait_for Stopped pc status || fail "Stop did not stop"

# 6. The signals seen on the bus.
# Every change of status was announced, in order: pause, resume, the end,
# play, stop (the monitor may still be writing the last).
announced() { grep -o "'PlaybackStatus': <'[A-Za-z]*'>" "$work/monitor.log" | cut -d"'" -f4 | xargs; }
for _ in $(seq 1 200); do [ "$(announced | wc -w)" -ge 5 ] && break; sleep 0.05; done
statuses=$(announced)
[ "$statuses" = "Paused Playing Stopped Playing Stopped" ] || \
  fail "PropertiesChanged announced the statuses '$statuses'"
for want in "'xesam:title': <'long tone ä.wav'>" "'xesam:title': <'short.wav'>" \
            "Player.Seeked (int64 10000000" "Player.Seeked (int64 0"; do
  grep -qF "$want" "$work/monitor.log" || { cat "$work/monitor.log"; fail "no signal with $want"; }
done

# 7. A second player takes an instance name; Quit ends a player with status 0.
"$player" 2>"$work/player2.log" &
p2pid=$!
pids+=($p2pid)
listed() { playerctl -l 2>/dev/null | grep -qx "$1"; }
for _ in $(seq 1 200); do listed "eqplayer.instance$p2pid" && break; sleep 0.1; done
listed "eqplayer.instance$p2pid" || fail "the second player is not listed: $(playerctl -l 2>&1)"
listed eqplayer || fail "the first player is no longer listed"
gdbus call --session -d $name.instance$p2pid -o $path -m org.mpris.MediaPlayer2.Quit >/dev/null
wait $p2pid
status=$?
[ $status -eq 0 ] || fail "the second player ended with $status after Quit"
call org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit"
wait $ppid
status=$?
[ $status -eq 0 ] || fail "the player ended with $status after Quit"
for log in "$work/player.log" "$work/player2.log"; do
  [ -z "$(own_stderr "$log")" ] || fail "the player said: $(own_stderr "$log")"
done

# 8. No session bus at all: the player plays as before and says nothing.
unset DBUS_SESSION_BUS_ADDRESS
"$player" "$work/short.wav" 2>"$work/player-nobus.log" &
npid=$!
pids+=($npid)
# SIGTERM ends it with status 0 once it catches the signal (bit 15 of its
# caught-signal mask); it must then go on running, the file playing.
catches_term() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' /proc/$npid/status 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}
for _ in $(seq 1 400); do
  catches_term && break
  kill -0 $npid 2>/dev/null || break
  sleep 0.05
done
catches_term || fail "without a bus the player never got ready for SIGTERM"
sleep 1 # it does not end by itself
kill -0 $npid 2>/dev/null || fail "the player did not run without a session bus"
kill -TERM $npid
wait $npid
status=$?
[ $status -eq 0 ] || fail "without a bus the player ended with $status"
[ -z "$(own_stderr "$work/player-nobus.log")" ] || \
  fail "without a bus the player said: $(own_stderr "$work/player-nobus.log")"
echo PASS
