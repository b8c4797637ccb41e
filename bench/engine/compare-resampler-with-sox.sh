#!/usr/bin/env bash
# The pitch resampler against sox (`speed` + `rate -v`) on the same files, in
# the same run:
#   1. passband: a tone at fractions of the band edge, played at RATE Hz (the
#      band edge is the lower Nyquist frequency, here the source's scaled to the
#      output); level out / level in in dB, for eqrender --rate and for sox;
#   2. speed: a 10-minute 44.1 kHz stereo noise WAV rendered with --rate RATE,
#      CPU time (user + system), median of three; ratio = sox / eqrender, above 1
#      means eqrender is cheaper.
# The figures come in one table (bench/table.sh) with the goals: within 0.1 dB
# up to 90 % of the band edge, at least 40 dB down at 97 %, CPU at most sox's.
#   bench/engine/compare-resampler-with-sox.sh BUILD_DIR [RATE] [SECONDS]
set -euo pipefail
source "$(dirname "$0")/../table.sh"
build=${1:?usage: compare-resampler-with-sox.sh BUILD_DIR [RATE] [SECONDS]}
rate=${2:-30000}
seconds=${3:-600}
eqrender=$build/tools/eqrender
work=$(mktemp -d /tmp/eqplayer-resampler.XXXXXX)
trap 'rm -rf "$work"' EXIT
speed=$(echo "scale=10; $rate / 44100" | bc)
# The band edge in the source's own terms: the lower of its Nyquist frequency
# and the output's, taken back to the source.
edge=$(echo "scale=6; if ($rate <= 44100) 22050 else 22050 * 44100 / $rate" | bc)

rms() { sox "$1" -n trim 0.5 1 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }

echo "passband at $rate Hz ..." >&2
table_section "pitch resampler at $rate Hz, against sox speed + rate -v on the same files"
for fraction in 0.5 0.8 0.9 0.93 0.95 0.97 0.99; do
  f=$(echo "scale=3; $edge * $fraction" | bc)
  sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 2 sine "$f" vol 0.5
  "$eqrender" "$work/tone.wav" "$work/eq.wav" --rate "$rate" 2>/dev/null
  sox "$work/tone.wav" "$work/sox.wav" speed "$speed" rate -v 44100
  in=$(sox "$work/tone.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
  e=$(rms "$work/eq.wav"); s=$(rms "$work/sox.wav")
  db() { awk -v o="$1" -v i="$in" 'BEGIN { if (o <= 0) print "-inf"; else printf "%.3f", 20 * log(o / i) / log(10) }'; }
  de=$(db "$e"); ds=$(db "$s")
  percent=$(awk -v f="$fraction" 'BEGIN { printf "%g", 100 * f }')
  goal= met=
  if awk -v f="$fraction" 'BEGIN { exit !(f <= 0.9) }'; then
    goal="within 0.1"; met=$(table_met "$de >= -0.1 && $de <= 0.1")
  elif [ "$fraction" = 0.97 ]; then
    goal="<= -40"; met=$(table_met "$de <= -40")
  fi
  table_row "level at $percent % of the band edge ($f Hz), dB" "$de" "sox speed + rate -v" "$ds" - "$goal" "$met"
done

echo "speed: $seconds s of noise, --rate $rate ..." >&2
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth "$seconds" whitenoise vol 0.5
median_cpu() {
  local cpus=() line
  for _ in 1 2 3; do
    line=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    read -r u s <<<"$line"
    cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.3f", u + s }')")
  done
  printf '%s\n' "${cpus[@]}" | sort -n | sed -n 2p
}
e=$(median_cpu "$eqrender" "$work/noise.wav" "$work/eq.wav" --rate "$rate")
s=$(median_cpu sox "$work/noise.wav" "$work/sox.wav" speed "$speed" rate -v 44100)
ratio=$(table_ratio "$e" "$s")
table_row "$seconds s file at $rate Hz, CPU s (median of 3)" "$e" "sox speed + rate -v" "$s" "$ratio" "ratio <= 1" \
  "$(table_met "$ratio <= 1")"
table_print
