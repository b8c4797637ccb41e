#!/usr/bin/env bash
# Installs the Debian packages that eqplayer needs, for one purpose:
#   scripts/install-deps.sh run    what building and running the player needs
#                                  (`make run`, `make`, `make install`)
#   scripts/install-deps.sh test   that, and what the tests, benchmarks, fuzzing
#                                  and the package checks need (`make test`, CI)
#   scripts/install-deps.sh bench  that, and the players `make bench` compares
#                                  eqplayer with (not needed by the tests)
#   scripts/install-deps.sh --list run|test|bench   prints the packages, installs nothing
# Idempotent: when everything is present it only checks, quietly.
set -euo pipefail

# What the programs load when they run: the libraries the build links (the
# -dev packages below pull them in too; named here so that they are known),
# the Qt platform plugins (only recommended by Qt, and without them there is
# no window) and a font.
RUNTIME=(
  libqt6widgets6 qt6-qpa-plugins fonts-dejavu-core
  libsndfile1 libopenmpt0 libsoxr0 libsdl2-2.0-0 libmpg123-0 libpulse0 libxcb1
)

# What building eqplayer and eqrender needs.
BUILD=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools
  libsndfile1-dev libopenmpt-dev libsoxr-dev libsdl2-dev libmpg123-dev libpulse-dev libxcb1-dev
  nlohmann-json3-dev
  libeigen3-dev
)

# What the tests and benchmarks need on top: the test frameworks, the private
# sound server, the virtual display and screenshots, the tools that write and
# check fixtures, the fuzzing compiler and the formatter, the desktop-bus client, the checkers of
# the desktop entry, metainfo and man pages, the icon renderer and the
# package tools (`make deb`).
TEST=(
  libgtest-dev libbenchmark-dev
  pulseaudio pulseaudio-utils
  xvfb xauth xdotool x11-utils imagemagick
  sox lame mpg123 openmpt123 ffmpeg
  clang libclang-rt-14-dev clang-format
  dbus playerctl libglib2.0-bin
  desktop-file-utils appstream man-db librsvg2-bin
  dpkg-dev fakeroot file lintian time
)

# The players that `make bench` measures beside eqplayer while they play
# (bench/players/compare-playing-cpu.sh); mpg123 and pacat are above.
BENCH=(
  audacious audacious-plugins mpv
)

purpose=run
list_only=0
for arg in "$@"; do
  case $arg in
    run|test|bench) purpose=$arg ;;
    --list) list_only=1 ;;
    *) echo "usage: $0 [--list] run|test|bench" >&2; exit 2 ;;
  esac
done

PACKAGES=("${RUNTIME[@]}" "${BUILD[@]}")
if [ "$purpose" != run ]; then PACKAGES+=("${TEST[@]}"); fi
if [ "$purpose" = bench ]; then PACKAGES+=("${BENCH[@]}"); fi

if [ $list_only -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
