#!/usr/bin/env bash
# CPU time and read() calls of decoding one MP3 to its end: through the
# engine's stream decoder as built in each given build directory, and
# through `mpg123 -s -q` as the peer, runs interleaved, median of RUNS.
#   bench/decoders/compare-mp3-decoding.sh FILE.mp3 BUILD_DIR [BUILD_DIR...]
# A build directory needs the engine_decoders target built. perf and strace
# count the CPU time and the calls. A tool for comparing builds of the
# decoders, so `make bench` does not run it. The figures come in one table
# (bench/table.sh).
set -euo pipefail
source "$(dirname "$0")/../table.sh"
file=$1; shift
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

names=()
for build in "$@"; do
  name=$(basename "$(dirname "$(realpath "$build")")")-$(basename "$build")
  g++ -O2 -std=c++17 -I"$here/../../engine/decoders" "$here/decode_to_end.cpp" -o "$work/$name" \
    "$build/engine/decoders/libengine_decoders.a" "$build/engine/decoders/libengine_sound_header.a" $(pkg-config --libs sndfile libmpg123 libopenmpt)
  names+=("$name")
done

cpu_seconds() { # task-clock of one run, in seconds
  perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.3f\n", $1 / 1000 }'
}
reads() { # read-family system calls of one run
  strace -f -c -e trace=read,pread64,readv,preadv "$@" 2>&1 >/dev/null | awk '$NF == "total" { print $4 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((i = 0; i < runs; i++)); do
  for name in "${names[@]}"; do cpu_seconds "$work/$name" "$file" >>"$work/$name.cpu"; done
  cpu_seconds sh -c 'mpg123 -s -q "$1" >/dev/null' sh "$file" >>"$work/peer.cpu"
done

peer_cpu=$(median <"$work/peer.cpu")
peer_reads=$(reads mpg123 -s -q "$file")
table_section "decoding $(basename "$file") to its end, against mpg123 -s -q (median of $runs runs)"
for name in "${names[@]}"; do
  cpu=$(median <"$work/$name.cpu")
  r=$(reads "$work/$name" "$file")
  table_row "$name: CPU s" "$cpu" "mpg123 -s -q" "$peer_cpu" "$(table_ratio "$cpu" "$peer_cpu")" - -
  table_row "$name: read calls" "$r" "mpg123 -s -q" "$peer_reads" "$(table_ratio "$r" "$peer_reads" 3)" - -
done
table_print
