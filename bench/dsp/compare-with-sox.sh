#!/usr/bin/env bash
# Compares the DSP stages with the nearest sox effects, measured in one run.
# Usage: bench/dsp/compare-with-sox.sh BUILD_DIR
#
# sox works on a 10-minute 44.1 kHz stereo noise WAV (file to file, wall
# clock, median of 3); the stages work in memory on ten seconds of generated
# music-like noise (dsp_bench). Both speeds are shown as multiples of real
# time, and each stage's as a ratio to its sox counterpart.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
bench="$build/bench/dsp/dsp_bench"
[ -x "$bench" ] || { echo "no $bench: build the dsp_bench target first" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in="$work/noise.wav"
seconds=600
sox -n -r 44100 -c 2 -b 16 "$in" synth "$seconds" whitenoise vol 0.5

# Median wall-clock seconds of three runs of a command.
median3() {
  local times=()
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 2p
}

eq_args=()
for f in 31 62 125 250 500 1000 2000 4000 8000 16000; do
  eq_args+=(equalizer "$f" 1.4q +6)
done

echo "timing sox (median of 3) ..." >&2
t_copy=$(median3 sox "$in" "$work/out.wav")
t_eq=$(median3 sox "$in" "$work/out.wav" "${eq_args[@]}")
t_echo=$(median3 sox "$in" "$work/out.wav" echo 0.8 0.9 254 0.5)
t_reverb=$(median3 sox "$in" "$work/out.wav" reverb)
t_chain=$(median3 sox "$in" "$work/out.wav" "${eq_args[@]}" echo 0.8 0.9 254 0.5 reverb)

echo "running dsp_bench ..." >&2
"$bench" --benchmark_format=json --benchmark_min_time=1 >"$work/bench.json"

python3 - "$work/bench.json" "$seconds" "$t_copy" "$t_eq" "$t_echo" "$t_reverb" "$t_chain" <<'PY'
import json, sys
bench = json.load(open(sys.argv[1]))
seconds = float(sys.argv[2])
t_copy, t_eq, t_echo, t_reverb, t_chain = (float(x) for x in sys.argv[3:8])
rt = {b["name"].split("/")[0]: b["frames_per_s"] / 44100.0 for b in bench["benchmarks"]}
sox = {
    "copy only (I/O floor)": seconds / t_copy,
    "10 x equalizer 1.4q +6": seconds / t_eq,
    "echo 0.8 0.9 254 0.5": seconds / t_echo,
    "reverb": seconds / t_reverb,
    "10 x equalizer + echo + reverb": seconds / t_chain,
}
rows = [
    ("EqualizerDSP", "BM_Equalizer", "10 x equalizer 1.4q +6"),
    ("EchoDSP", "BM_Echo", "echo 0.8 0.9 254 0.5"),
    ("DelayEchoDSP", "BM_DelayEcho", "echo 0.8 0.9 254 0.5"),
    ("ReverbDSP", "BM_Reverb", "reverb"),
    ("AutoGainDSP", "BM_AutoGain", None),
    ("all five in a row", "BM_AllFive", "10 x equalizer + echo + reverb"),
]
print(f"sox copy only (I/O floor): {sox['copy only (I/O floor)']:.0f} x real time")
print()
print(f"| {'stage':<18} | {'x real time':>11} | {'sox peer':<30} | {'sox x real time':>15} | {'ratio':>7} |")
print(f"|{'-'*20}|{'-'*13}|{'-'*32}|{'-'*17}|{'-'*9}|")
for label, key, peer in rows:
    ours = rt[key]
    if peer is None:
        print(f"| {label:<18} | {ours:>11.0f} | {'(no comparable effect)':<30} | {'-':>15} | {'-':>7} |")
    else:
        print(f"| {label:<18} | {ours:>11.0f} | {peer:<30} | {sox[peer]:>15.0f} | {ours / sox[peer]:>6.1f}x |")
PY
