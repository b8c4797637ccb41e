#!/usr/bin/env bash
# Installs the Debian packages that eqplayer needs to build, test and run.
# Idempotent: when everything is present it only checks, quietly.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools
  libsndfile1-dev libopenmpt-dev libsamplerate0-dev libsdl2-dev libmpg123-dev libpulse-dev
  libgtest-dev libbenchmark-dev
  pulseaudio pulseaudio-utils
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  sox lame mpg123 ffmpeg
)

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
