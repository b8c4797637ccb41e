#!/usr/bin/env bash
# What `make run` relies on: without a display it says so at once and builds
# nothing; the player's configuration (tests off) needs neither GoogleTest
# nor Google Benchmark and has the two programs and no test.
#   lean_player_build.sh SOURCE
set -uo pipefail
src=$(realpath "$1")
work=$(mktemp -d /tmp/eqplayer-lean.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM make -C "$src" --no-print-directory \
  BUILD="$work/build" run 2>&1)
[ $? -ne 0 ] || fail "make run without a display succeeded"
[[ $out == *"eqplayer needs a graphical display"* ]] || fail "make run without a display said: $out"
[ -e "$work/build" ] && fail "make run without a display configured or built something"

if ! cmake -S "$src" -B "$work/player" -DEQ_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    >"$work/configure.log" 2>&1; then
  tail -20 "$work/configure.log"
  fail "the player's configuration needs a test package"
else
  cmake --build "$work/player" --target help >"$work/targets" 2>&1
  for target in eqplayer eqrender; do
    grep -q "\.\.\. $target\$" "$work/targets" || fail "no target $target with the tests off"
  done
  grep -Eq '\.\.\. (dsp_tests|engine_tests|app_tests|dsp_bench)$' "$work/targets" &&
    fail "test or benchmark targets exist with the tests off"
fi

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo PASS
