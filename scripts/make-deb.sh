#!/usr/bin/env bash
# Builds the Debian package from a build folder's install rules (CPack, with
# dpkg-shlibdeps) into BUILD/packages, and checks it with lintian, which must
# report no error.
#   scripts/make-deb.sh BUILD
set -euo pipefail
build=${1:-build}
out=$build/packages
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/eqplayer_*.deb)
echo "package: $deb ($(dpkg-deb -f "$deb" Installed-Size) KB installed)"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
lintian --fail-on error --info "$deb"
