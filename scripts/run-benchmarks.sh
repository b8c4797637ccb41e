#!/usr/bin/env bash
# Runs the benchmarks of a build folder, each against its peers in the same run:
#   the DSP stages in memory against sox's effects (bench/dsp/compare-with-sox.sh),
#   eqrender file to file against sox and ffmpeg (bench/peers),
#   the engine's output: latency, CPU against mpg123, underruns under load
#   (bench/engine/measure-output.sh; ENGINE_SECONDS sets the long playback,
#   600 s by default, as a 10-minute run).
set -euo pipefail
build=${1:-build}
echo "== DSP stages against sox"
bash bench/dsp/compare-with-sox.sh "$build"
echo
echo "== eqrender against sox and ffmpeg"
bash bench/peers "$build"
echo
echo "== engine output"
bash bench/engine/measure-output.sh "$build" "${ENGINE_SECONDS:-600}"
