#!/usr/bin/env bash
# How long a new user waits: `make run` in a fresh clone, from the command to
# the player's window (on a virtual X server, with the private sound server),
# against the build that `make test` does first (configure with the tests and
# the full build), in a second fresh clone, in the same run. The packages are
# taken as present. ccache is off for both (a new user has none), unless
# KEEP_CCACHE=1. Besides the wall-clock times, the CPU time that each took
# (user + system, of every process it started): on a machine shared with other
# builds the wall clock follows their load, the CPU time much less so.
#   bench/make-run/measure-make-run.sh [BRANCH]   (from the repository)
set -euo pipefail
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
    awk -v a="$start" -v b="$end" 'BEGIN { printf "window after %.1f s\n", b - a }'
    player=$(xdotool getwindowpid "$win")
    kill -TERM "$player"
    wait $make_pid 2>/dev/null
    awk '{ printf "CPU time %.1f s\n", $1 + $2 }' "$1/cpu"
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
echo "objects compiled: $(find "$work/run/build" -name '*.o' | wc -l)"

# 2. The build step of make test.
echo "== make test's build (fresh clone, load $(cut -d' ' -f1-3 /proc/loadavg))"
start=$(date +%s.%N)
/usr/bin/time -f "%U %S" -o "$work/test/cpu" make -C "$work/test" build >"$work/test/make-build.log" 2>&1
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "built after %.1f s\n", b - a }'
awk '{ printf "CPU time %.1f s\n", $1 + $2 }' "$work/test/cpu"
echo "objects compiled: $(find "$work/test/build" -name '*.o' | wc -l)"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
