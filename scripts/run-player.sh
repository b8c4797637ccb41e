#!/usr/bin/env bash
# Starts the player from a build folder, or says plainly why it cannot.
#   scripts/run-player.sh BUILD            checks the display, starts BUILD/app/eqplayer
#   scripts/run-player.sh --check-display  only checks the display (before building)
check_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "eqplayer needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
    exit 1
  fi
  if [ -n "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] &&
     command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; then
    echo "eqplayer cannot open the display $DISPLAY." >&2
    exit 1
  fi
}

if [ "${1:-}" = --check-display ]; then
  check_display
  exit 0
fi
build=${1:-build}
player=$build/app/eqplayer
if [ ! -x "$player" ]; then
  echo "eqplayer is not built yet: $player is missing." >&2
  exit 1
fi
check_display
exec "$player"
