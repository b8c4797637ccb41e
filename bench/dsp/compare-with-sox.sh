#!/usr/bin/env bash
# Compares the DSP stages with the nearest sox effects, measured in one run.
# Usage: bench/dsp/compare-with-sox.sh BUILD_DIR
#
# sox works on a 2-minute 44.1 kHz stereo noise WAV (file to file, wall
# clock, median of 3; its start-up is a few milliseconds of that); the stages work in memory on ten seconds of generated
# music-like noise (dsp_bench). Both speeds are shown as multiples of real
# time, and each stage's as a ratio to its sox counterpart, in one table
# (bench/table.sh) with the goals.
set -euo pipefail
source "$(dirname "$0")/../table.sh"

build=${1:?usage: $0 BUILD_DIR}
bench="$build/bench/dsp/dsp_bench"
[ -x "$bench" ] || { echo "no $bench: build the dsp_bench target first" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in="$work/noise.wav"
seconds=120
sox -n -r 44100 -c 2 -b 16 "$in" synth "$seconds" whitenoise vol 0.5

# Median wall-clock seconds of three runs of a command.
median3() {
  local times=()
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 2p
}

eq_args=()
for f in 31 62 125 250 500 1000 2000 4000 8000 16000; do
  eq_args+=(equalizer "$f" 1.4q +6)
done
# The accurate equalizer's peer: ten octave-wide peaking filters at the
# benchmark's own slider gains (BM_EqualizerAccurate's), 31 Hz first.
octave_args=()
octave_gains=(6 4 2 0 -3 -5 -2 3 8 -4)
i=0
for f in 31 62 125 250 500 1000 2000 4000 8000 16000; do
  octave_args+=(equalizer "$f" 1o "${octave_gains[$i]}")
  i=$((i + 1))
done

echo "timing sox (median of 3) ..." >&2
t_copy=$(median3 sox "$in" "$work/out.wav")
t_eq=$(median3 sox "$in" "$work/out.wav" "${eq_args[@]}")
t_octave=$(median3 sox "$in" "$work/out.wav" "${octave_args[@]}")
t_echo=$(median3 sox "$in" "$work/out.wav" echo 0.8 0.9 254 0.5)
t_reverb=$(median3 sox "$in" "$work/out.wav" reverb)
t_chain=$(median3 sox "$in" "$work/out.wav" "${eq_args[@]}" echo 0.8 0.9 254 0.5 reverb)

echo "running dsp_bench ..." >&2
"$bench" --benchmark_format=csv --benchmark_min_time=1 2>/dev/null >"$work/bench.csv"

# Frames per second of one benchmark, from the items_per_second column.
fps() {
  awk -F, -v name="$1" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == "items_per_second") col = i; next }
    { n = $1; gsub(/"/, "", n); sub(/\/.*/, "", n); if (n == name) print $col }' "$work/bench.csv"
}

rt() { awk -v f="$1" 'BEGIN { printf "%.0f", f / 44100 }'; }
sox_rt() { awk -v t="$1" -v s="$seconds" 'BEGIN { printf "%.0f", s / t }'; }

# The goal of the equalizer stage: 50 million frames a second, in x real time.
eq_goal=$(awk 'BEGIN { printf "%.0f", 50e6 / 44100 }')

row() { # label benchmark peer-label peer-time [goal-in-x-real-time]
  local ours theirs="" ratio="" goal="" met=""
  ours=$(rt "$(fps "$2")")
  if [ -n "$4" ]; then
    theirs=$(sox_rt "$4")
    ratio=$(table_ratio "$ours" "$theirs" 1)
  fi
  if [ -n "${5:-}" ]; then
    goal=">= $5"
    met=$(table_met "$ours >= $5")
  fi
  table_row "$1, x real time" "$ours" "${3:+sox $3}" "$theirs" "$ratio" "$goal" "$met"
}

table_section "DSP stages in memory (dsp_bench), against sox on a ${seconds} s file"
row EqualizerDSP BM_Equalizer "10 x equalizer 1.4q +6" "$t_eq" "$eq_goal"
# The accurate mode: at least 3 times sox's ten-filter chain, and under 2 % of
# a core while playing (at least 50 times real time).
acc=$(rt "$(fps BM_EqualizerAccurate)")
acc_ratio=$(table_ratio "$acc" "$(sox_rt "$t_octave")" 1)
table_row "EqualizerDSP, accurate mode, x real time" "$acc" "sox 10 x equalizer F 1o G" "$(sox_rt "$t_octave")" \
  "$acc_ratio" ">= 3 x sox" "$(table_met "$acc_ratio >= 3")"
acc_core=$(awk -v x="$acc" 'BEGIN { printf "%.2f", 100 / x }')
table_row "EqualizerDSP, accurate mode, % of a core playing" "$acc_core" - - - "< 2" "$(table_met "$acc_core < 2")"
row EchoDSP BM_Echo "echo 0.8 0.9 254 0.5" "$t_echo"
row DelayEchoDSP BM_DelayEcho "echo 0.8 0.9 254 0.5" "$t_echo"
row ReverbDSP BM_Reverb "reverb" "$t_reverb"
row AutoGainDSP BM_AutoGain "" ""
row "all five in a row" BM_AllFive "10 x equalizer + echo + reverb" "$t_chain"
# What sox's own figures include: reading and writing the file.
table_row "sox copy only (its I/O floor), x real time" - "sox in.wav out.wav" "$(sox_rt "$t_copy")" - - -

# The output thread's level measurement, per frame, against the stages it follows.
share() { awk -v mine="$(fps BM_OutputLevels)" -v stage="$(fps "$1")" 'BEGIN { printf "%.2f", 100 * stage / mine }'; }
levels_eq=$(share BM_Equalizer)
levels_all=$(share BM_AllFive)
table_row "output levels (meter), x real time" "$(rt "$(fps BM_OutputLevels)")" - - - - -
table_row "output levels, % of the equalizer's time" "$levels_eq" - - - "< 2" "$(table_met "$levels_eq < 2")"
table_row "output levels, % of all five stages' time" "$levels_all" - - - "< 2" "$(table_met "$levels_all < 2")"

# Beside it, the listening journal: what it adds to a channel read with all
# five stages on (journal_bench, the two readings in turn), and how fast a
# journal of the 2-minute file with those stages (and twenty changes)
# replays against eqrender rendering the same stages from options
# (eqrender's own figures, seven runs each in turn, the median of the ratios).
jbench="$build/bench/dsp/journal_bench"
eqrender="$build/tools/eqrender"
echo "running journal_bench ..." >&2
journal_share=$("$jbench" --benchmark_filter=Share --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i ~ /journal_percent/) c = i; next } { printf "%.2f", $c }')
table_row "journal, % of a channel's time (five stages)" "$journal_share" - - - "<= 1" \
  "$(table_met "$journal_share <= 1")"
python3 - "$in" "$work/heard.eqjournal" <<'PY'
import json, os, sys
path, out = os.path.abspath(sys.argv[1]), sys.argv[2]
st = os.stat(path)
on = {"on": True}
settings = {"equalizer": {"on": True, "bands": [-6, -4, -2, 0, 3, 5, 2, -3, -8, 4], "amplification": -20},
            "echo": on, "adjustable-echo": {"on": True, "delay-ms": 100, "decay": 0.5},
            "reverb": {"on": True, "delay-ms": 100, "decay": 0.5}, "automatic-gain": on, "pitch-hz": 0}
lines = [json.dumps({"eqplayer-journal": 1, "file": {"path": path, "size": st.st_size, "mtime-ns": st.st_mtime_ns,
                     "rate": 44100, "module": False}, "start-frame": 0, "settings": settings,
                     "equalizer-history": {"in": [[0.0, 0.0]] * 4, "out": [[0.0, 0.0]] * 4}})]
lines += [json.dumps({"frame": i * 250000, "reverb": {"delay-ms": 100, "decay": 0.5 - 0.01 * i}}) for i in range(1, 21)]
lines.append(json.dumps({"end": {"output": 120 * 44100}}))
open(out, "w").write("\n".join(lines) + "\n")
PY
wall() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N); awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'; }
ratios=()
for _ in 1 2 3 4 5 6 7; do
  r=$(wall "$eqrender" --journal "$work/heard.eqjournal" "$work/replay.wav")
  p=$(wall "$eqrender" "$in" "$work/plain.wav" --eq -6,-4,-2,0,3,5,2,-3,-8,4 --amp -20 --echo \
        --delay-echo 100,0.5 --reverb 100,0.5 --autogain)
  ratios+=("$(awk -v r="$r" -v p="$p" 'BEGIN { printf "%.3f", r / p }')")
done
replay_ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 4p)
table_row "journal replay / same stages from options, wall" "$replay_ratio" "eqrender options" - "$replay_ratio" \
  "<= 1" "$(table_met "$replay_ratio <= 1")"
table_print
