#!/usr/bin/env bash
# The fuzz targets' seeds: fuzz_seed_writer's files, plus MP3s encoded with
# lame from its WAVs, as the tests make them.
#   make-seeds.sh SEED_WRITER FOLDER
set -euo pipefail
writer=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder"
"$writer" "$folder"
if command -v lame >/dev/null; then
  s="$folder/stream"
  lame --quiet -b 128 "$s/stereo-pcm16.wav" "$s/stereo-cbr.mp3"
  lame --quiet -V 6 --tt "seed" --ta "eqplayer" --add-id3v2 "$s/stereo-pcm16.wav" "$s/stereo-vbr-id3.mp3"
  lame --quiet -b 32 --resample 22.05 "$s/mono-pcm16.wav" "$s/mono-22k.mp3"
  lame --quiet -t -b 64 "$s/stereo-pcm16.wav" "$s/stereo-no-tag.mp3"
else
  echo "make-seeds: lame not found; no MP3 seeds" >&2
fi
echo "make-seeds: $(find "$folder" -type f | wc -l) seeds in $folder"
