#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan, UBSan, libFuzzer) in their own
# build folder, writes the seeds and runs each target for SECONDS.
#   run-fuzzers.sh [--ci] BUILD_FOLDER SECONDS [TARGET...]
# Each target's corpus grows in BUILD_FOLDER/fuzz/corpus/TARGET; whatever
# crashes lands in BUILD_FOLDER/fuzz/findings/TARGET, and the run fails.
# With --ci a machine without clang's fuzzer runtime skips (exit 77).
set -euo pipefail
ci=0
if [ "${1:-}" = "--ci" ]; then ci=1; shift; fi
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(stream module options settings)
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
jobs=${JOBS:-2}

if ! command -v clang++ >/dev/null ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "run-fuzzers: clang and its fuzzer runtime are needed (Debian: clang libclang-rt-dev)" >&2
  [ $ci = 1 ] && exit 77
  exit 1
fi

# Configured every time: a folder from before an option was added gets it.
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build" -DEQ_FUZZ=ON -DEQ_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_seed_writer $(printf 'fuzz_%s ' "${targets[@]}")

fuzz="$build/fuzz"
bash "$source_dir/fuzz/make-seeds.sh" "$fuzz/fuzz_seed_writer" "$fuzz/seeds" >/dev/null
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$source_dir/fuzz/lsan.supp"

status=0
for t in "${targets[@]}"; do
  mkdir -p "$fuzz/corpus/$t" "$fuzz/findings/$t"
  inputs=("$fuzz/corpus/$t" "$fuzz/seeds/$t")
  [ -d "$source_dir/tests/fuzz/$t" ] && inputs+=("$source_dir/tests/fuzz/$t")
  log="$fuzz/$t.log"
  echo "run-fuzzers: $t for ${seconds}s (log: $log)"
  if ! "$fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=16384 \
       -print_final_stats=1 -dict="$source_dir/fuzz/dict/$t.dict" \
       -artifact_prefix="$fuzz/findings/$t/" "${inputs[@]}" >"$log" 2>&1; then
    echo "run-fuzzers: $t FAILED; the input is in $fuzz/findings/$t" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
  grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb" "$log" || true
done
exit $status
