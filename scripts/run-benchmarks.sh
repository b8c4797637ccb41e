#!/usr/bin/env bash
# Runs every benchmark of a build folder, then the peer comparisons.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*/*_bench; do
  [ -x "$b" ] && "$b"
done
if [ -x bench/peers ]; then
  bench/peers "$build"
fi
