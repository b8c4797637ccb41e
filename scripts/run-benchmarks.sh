#!/usr/bin/env bash
# Runs the benchmarks of a build folder, each against its peers in the same run:
#   the DSP stages in memory against sox's effects (bench/dsp/compare-with-sox.sh),
#   eqrender file to file against sox and ffmpeg (bench/peers),
#   the pitch resampler's passband and speed against sox
#   (bench/engine/compare-resampler-with-sox.sh),
#   the engine's output: latency of a change and CPU against mpg123
#   (bench/engine/measure-output.sh).
# The long playback that counts underruns while the other core is loaded, with
# a pacat peer, runs only when asked for: UNDERRUN_SECONDS=600 make bench.
set -euo pipefail
build=${1:-build}
echo "== DSP stages against sox"
bash bench/dsp/compare-with-sox.sh "$build"
echo
echo "== eqrender against sox and ffmpeg"
bash bench/peers "$build"
echo
echo "== pitch resampler against sox"
bash bench/engine/compare-resampler-with-sox.sh "$build" 30000 600
echo
echo "== engine output: latency"
ONLY=latency bash bench/engine/measure-output.sh "$build" 60
echo
echo "== engine output: CPU against mpg123"
ONLY=cpu bash bench/engine/measure-output.sh "$build" 60 20
if [ -n "${UNDERRUN_SECONDS:-}" ]; then
  echo
  echo "== engine output: underruns in $UNDERRUN_SECONDS s under load"
  ONLY=underruns bash bench/engine/measure-output.sh "$build" "$UNDERRUN_SECONDS"
fi
