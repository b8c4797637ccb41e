#!/usr/bin/env bash
# Runs the benchmarks of a build folder, each against its peers in the same run:
#   the DSP stages in memory against sox's effects (bench/dsp/compare-with-sox.sh),
#   eqrender file to file against sox and ffmpeg (bench/peers),
#   the pitch resampler's passband and speed against sox
#   (bench/engine/compare-resampler-with-sox.sh),
#   the engine's output: latency of a change, transport, and CPU against
#   mpg123 (bench/engine/measure-output.sh),
#   the engine's output through ten restarts of the sound server
#   (bench/engine/measure-reconnect.sh),
#   the whole player playing an MP3 with its window shown against Audacious,
#   mpv and mpg123, and the sound server's share against pacat
#   (bench/players/compare-playing-cpu.sh).
# The long playback that counts underruns while the other core is loaded, with
# a pacat peer, runs only when asked for: UNDERRUN_SECONDS=600 make bench.
#
# Each script's own report goes to BUILD/bench-logs/NAME.log; every figure
# comes at the end in one table with its peer, the ratio (eqplayer's figure /
# the peer's), its goal and whether it was met. The machine's load is printed
# with it: the figures are wall-clock and CPU times on a machine that may be
# shared.
set -euo pipefail
build=$(realpath -m "${1:-build}")
cd "$(dirname "$0")/.."
logs=$build/bench-logs
mkdir -p "$logs"
export TABLE_ROWS=$logs/rows.tsv
: >"$TABLE_ROWS"
source bench/table.sh

started=$SECONDS
failed=()
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "benchmarks of $build on $(nproc) cores, load average $(load); reports in $logs/"

run() { # LOG TITLE COMMAND...
  local log=$logs/$1.log title=$2 t0=$SECONDS
  shift 2
  printf '%-58s' "$title ..."
  if "$@" >"$log" 2>&1; then
    echo " $((SECONDS - t0)) s"
  else
    echo " failed after $((SECONDS - t0)) s; the end of $log:"
    tail -n 15 "$log" | sed 's/^/    /'
    failed+=("$title")
  fi
}

run dsp "DSP stages against sox" bash bench/dsp/compare-with-sox.sh "$build"
run peers "eqrender against sox and ffmpeg" bash bench/peers "$build"
run resampler "pitch resampler against sox" bash bench/engine/compare-resampler-with-sox.sh "$build" 30000 600
run output "engine output: latency, transport, CPU against mpg123" \
  env ONLY=latency,transport,cpu bash bench/engine/measure-output.sh "$build" 60 20
run reconnect "engine output: ten restarts of the sound server" \
  bash bench/engine/measure-reconnect.sh "$build" 10
run players "players: eqplayer against Audacious, mpv, mpg123; the server" \
  bash bench/players/compare-playing-cpu.sh "$build" 3 30
if [ -n "${UNDERRUN_SECONDS:-}" ]; then
  run underruns "engine output: underruns in $UNDERRUN_SECONDS s under load" \
    env ONLY=underruns bash bench/engine/measure-output.sh "$build" "$UNDERRUN_SECONDS"
fi

echo
echo "Figures of this run ($((SECONDS - started)) s, load average now $(load)):"
echo
table_print "$TABLE_ROWS"
echo
missed=$(awk -F'\t' '$8 == "no" { print "  " $2 ": " $3 " (goal " $7 ")" }' "$TABLE_ROWS")
met=$(awk -F'\t' '$8 == "yes"' "$TABLE_ROWS" | wc -l)
if [ -z "$missed" ]; then
  echo "Goals: all $met met."
else
  echo "Goals: $met met, $(printf '%s\n' "$missed" | wc -l) missed:"
  printf '%s\n' "$missed"
fi
if [ ${#failed[@]} -gt 0 ]; then
  printf 'Failed: %s\n' "${failed[@]}"
  exit 1
fi
