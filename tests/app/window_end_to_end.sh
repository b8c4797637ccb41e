#!/usr/bin/env bash
# Starts the real eqplayer under a virtual X server, finds its window
# "Graphic Equalizer", takes a screenshot, closes the window and expects
# exit status 0. Then starts it once more without a sound server: the
# device cannot open, the "Error" box appears instead of the window, and
# dismissing it ends the program with status 0. In between it plays a short
# tone: the level meter, drawn by a thread of its own straight into its X
# window, lights while the tone plays and goes dark once it has ended.
#   window_end_to_end.sh PATH/TO/eqplayer OUTPUT_DIR
set -uo pipefail
player=$1
out=$2
mkdir -p "$out"

if [ -z "${PULSE_SERVER:-}" ]; then
  echo "SKIP: PULSE_SERVER is not set (run under scripts/with-sound-server.sh)"
  exit 77
fi
for tool in xvfb-run xdotool import convert xwininfo xdpyinfo sox; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

# The real window system, whatever the caller had chosen.
unset QT_QPA_PLATFORM
export PLAYER=$player OUT=$out
run_under_xvfb() {
# A random first display number keeps parallel runs from colliding;
# -noreset keeps the server from restarting (and refusing connections for a
# moment) each time its last client, such as xdpyinfo, disconnects.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24 -noreset" bash -c '
  set -u
  # A display that went away under us (another server took its number) is
  # no failure of the player: status 3 lets the caller try again.
  fail() {
    xdpyinfo >/dev/null 2>&1 || { echo "the virtual display went away: $*"; exit 3; }
    # An earlier server still shutting down on the same number can answer
    # the first client and be gone for the next.
    if grep -q "could not connect to display" "$OUT/player.log"; then
      echo "the player could not reach the virtual display: $*"; exit 3
    fi
    echo "FAIL: $*"; sed -n 1,40p "$OUT/player.log"; exit 1
  }
  # Two servers started at once may pick the same display number.
  xdpyinfo >/dev/null 2>&1 || exit 3

  # Finds a window by its exact title while process $2 lives; waits up to 20 s.
  find_window() {
    for _ in $(seq 1 400); do
      id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
      if [ -n "$id" ]; then echo "$id"; return 0; fi
      kill -0 "$2" 2>/dev/null || return 1
      sleep 0.05
    done
    return 1
  }

  # 1. The normal run.
  "$PLAYER" 2>"$OUT/player.log" &
  pid=$!
  win=$(find_window "Graphic Equalizer" $pid) || { kill $pid 2>/dev/null; fail "window \"Graphic Equalizer\" not found"; }
  # Named before it is mapped: measured and photographed once it is on screen.
  for _ in $(seq 1 400); do
    xwininfo -id "$win" 2>/dev/null | grep -q "Map State: IsViewable" && break
    sleep 0.05
  done
  xwininfo -id "$win" | grep -q "Map State: IsViewable" || fail "the window never came on screen"
  size=$(xwininfo -id "$win" | awk "/Width:/{w=\$2} /Height:/{h=\$2} END{print w\"x\"h}")
  echo "window $win, $size"
  [ "$size" = "572x467" ] || fail "client area is $size, not 572x467"
  import -window root "$OUT/root.png" || fail "root screenshot failed"
  import -window "$win" "$OUT/window.png" || fail "window screenshot failed"
  kill -TERM $pid
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "eqplayer ended with status $status after SIGTERM"

  # 2. A tone of 4 s at half scale: the meter bar lit green (RMS -9 dB),
  # then dark again (the background of the bar) once the tone has ended.
  sox -n -r 44100 -c 2 -b 16 "$OUT/tone.wav" synth 4 sine 1000 vol 0.5 || fail "sox could not write the tone"
  "$PLAYER" "$OUT/tone.wav" 2>>"$OUT/player.log" &
  pid=$!
  win=$(find_window "Graphic Equalizer" $pid) || { kill $pid 2>/dev/null; fail "window not found for the tone"; }
  # A pixel of the bar, 100 pixels in: the meter sits at 320,428 in the window.
  bar_pixel() {
    import -window "$win" "$OUT/meter.png" 2>/dev/null &&
      convert "$OUT/meter.png" -format "%[pixel:p{421,435}]" info: 2>/dev/null
  }
  wait_for_pixel() { # COLOUR WHAT
    for _ in $(seq 1 200); do
      [ "$(bar_pixel)" = "$1" ] && return 0
      sleep 0.05
    done
    fail "the level meter never showed $2 (last: $(bar_pixel))"
  }
  wait_for_pixel "srgb(40,180,70)" "the tone"
  grep -qx "level meter" /proc/$pid/task/*/comm || fail "the level meter is not drawn by its own thread"
  cp "$OUT/meter.png" "$OUT/window-playing.png"
  wait_for_pixel "srgb(40,40,40)" "the end of the tone"
  kill -TERM $pid
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "eqplayer ended with status $status after the tone"

  # 3. No sound server: the device cannot be opened.
  xdpyinfo >/dev/null 2>&1 || exit 3
  PULSE_SERVER=unix:/nonexistent/socket SDL_AUDIODRIVER=pulseaudio "$PLAYER" 2>>"$OUT/player.log" &
  pid=$!
  box=$(find_window "Error" $pid) || { kill $pid 2>/dev/null; fail "no \"Error\" box without a sound server"; }
  if xdotool search --name "^Graphic Equalizer\$" >/dev/null 2>&1; then
    xdotool search --onlyvisible --name "^Graphic Equalizer\$" >/dev/null 2>&1 && fail "the main window is shown"
  fi
  import -window "$box" "$OUT/error-box.png" || true
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus "$box" 2>/dev/null
  xdotool key --window "$box" Return 2>/dev/null
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  if kill -0 $pid 2>/dev/null; then kill -TERM $pid; fail "the error box did not end the program"; fi
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "eqplayer ended with status $status after the error box"
  echo "PASS"
'
}

for attempt in 1 2 3; do
  run_under_xvfb
  status=$?
  [ $status -eq 3 ] || exit $status
  echo "the virtual X server was not reachable (attempt $attempt); trying again"
  sleep 1
done
exit 1
