#!/usr/bin/env bash
# Builds the Debian package from a build folder (CPack, dpkg-shlibdeps) into a
# temporary folder and checks it: lintian reports no error, the dependencies
# come from the binaries (the engine library is the package's own), the
# installed size stays under 3 MB, and the unpacked programs run with the
# build folder's engine library out of sight.
#   debian_package.sh BUILD
set -uo pipefail
build=$(realpath "$1")
. "$(dirname "$0")/without_build_libs.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/eqplayer-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start=$SECONDS
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack failed"
  exit 1
fi
deb=$(ls "$work/out"/eqplayer_*.deb 2>/dev/null)
[ -f "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no eqplayer_*.deb"; exit 1; }
echo "built $(basename "$deb") in $((SECONDS - start)) s"

# lintian, which must find no error (warnings are listed).
lintian "$deb" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

size=$(dpkg-deb -f "$deb" Installed-Size)
echo "installed size: $size KB"
[ "$size" -lt 3072 ] || fail "installed size $size KB is not under 3 MB"

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//')
for lib in libqt6widgets6 libsndfile1 libopenmpt0 libmpg123-0 libpulse0 libsamplerate0 qt6-qpa-plugins; do
  grep -qx "$lib" <<<"$names" || fail "Depends lacks $lib"
done
[[ $depends == *audioengine* ]] && fail "Depends names the package's own engine library"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
help=$(run_without_build_libs "$build" "$work/ld-help" "$work/root/usr/bin/eqrender" --help)
[ $? -eq 0 ] && [[ $help == "Usage: eqrender "* ]] || fail "the packaged eqrender --help failed"
run_without_build_libs "$build" "$work/ld-player" env LD_TRACE_LOADED_OBJECTS=1 "$work/root/usr/bin/eqplayer" \
  >"$work/player-libs" 2>&1
grep -q "not found" "$work/player-libs" && fail "the packaged eqplayer misses: $(grep 'not found' "$work/player-libs")"
for f in "$work/root"/usr/bin/* "$work/root"/usr/lib/*/eqplayer/*.so; do
  file "$f" | grep -q 'not stripped' && fail "$(basename "$f") is not stripped"
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS"
