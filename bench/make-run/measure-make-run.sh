#!/usr/bin/env bash
# How long a new user waits: `make run` in a fresh clone, from the command to
# the player's window (on a virtual X server, with the private sound server),
# against the build that `make test` does first (configure with the tests and
# the full build), in a second fresh clone, in the same run. The packages are
# taken as present. ccache is off for both (a new user has none), unless
# KEEP_CCACHE=1. Besides the wall-clock times, the CPU time that each took
# (user + system, of every process it started): on a machine shared with other
# builds the wall clock follows their load, the CPU time much less so.
# The figures end the output in one table (bench/table.sh) with the goals:
# the window in under 3 minutes, and in under 0.60 of the time of make test's
# build. Two full builds without ccache take many minutes, so `make bench`
# does not run this.
#   bench/make-run/measure-make-run.sh [BRANCH]   (from the repository)
set -euo pipefail
source "$(dirname "$0")/../table.sh"
src=$(git rev-parse --show-toplevel)
branch=${1:-$(git -C "$src" rev-parse --abbrev-ref HEAD)}
work=$(mktemp -d /tmp/eqplayer-make-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ "${KEEP_CCACHE:-0}" != 1 ]; then export CCACHE_DISABLE=1; fi
for tool in xvfb-run xdotool /usr/bin/time; do command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }; done

git clone -q --branch "$branch" "$src" "$work/run"
git clone -q --branch "$branch" "$src" "$work/test"

# 1. make run, until a window named "Graphic Equalizer" exists.
cat >"$work/watch.sh" <<'EOF'
set -u
start=$(date +%s.%N)
/usr/bin/time -f "%U %S" -o "$1/cpu" make -C "$1" run >"$1/make-run.log" 2>&1 &
make_pid=$!
while kill -0 $make_pid 2>/dev/null; do
  if win=$(xdotool search --name '^Graphic Equalizer$' 2>/dev/null | head -n 1) && [ -n "$win" ]; then
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }' >"$1/wall"
    echo "window after $(cat "$1/wall") s"
    player=$(xdotool getwindowpid "$win")
    kill -TERM "$player"
    wait $make_pid 2>/dev/null
    awk '{ printf "%.1f\n", $1 + $2 }' "$1/cpu" >"$1/cpu-total"
    echo "CPU time $(cat "$1/cpu-total") s"
    exit 0
  fi
  sleep 0.2
done
echo "make run ended without a window; its log:"; tail -20 "$1/make-run.log"
exit 1
EOF
echo "== make run (fresh clone, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
bash "$src/scripts/with-sound-server.sh" \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/watch.sh" "$work/run"
run_objects=$(find "$work/run/build" -name '*.o' | wc -l)
echo "objects compiled: $run_objects"

# 2. The build step of make test.
echo "== make test's build (fresh clone, load $(cut -d' ' -f1-3 /proc/loadavg))"
start=$(date +%s.%N)
/usr/bin/time -f "%U %S" -o "$work/test/cpu" make -C "$work/test" build >"$work/test/make-build.log" 2>&1
end=$(date +%s.%N)
test_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
test_cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$work/test/cpu")
test_objects=$(find "$work/test/build" -name '*.o' | wc -l)
echo "built after $test_wall s"
echo "CPU time $test_cpu s"
echo "objects compiled: $test_objects"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

run_wall=$(cat "$work/run/wall") run_cpu=$(cat "$work/run/cpu-total")
ratio=$(table_ratio "$run_wall" "$test_wall")
table_section "make run in a fresh clone, against make test's build in another (ratio: make run / make test's build)"
table_row "command to the window, s" "$run_wall" "make test's build" "$test_wall" "$ratio" "< 180, ratio < 0.60" \
  "$(table_met "$run_wall < 180 && $ratio < 0.60")"
table_row "CPU time, s" "$run_cpu" "make test's build" "$test_cpu" "$(table_ratio "$run_cpu" "$test_cpu")" - -
table_row "objects compiled" "$run_objects" "make test's build" "$test_objects" "$(table_ratio "$run_objects" "$test_objects")" - -
table_print
