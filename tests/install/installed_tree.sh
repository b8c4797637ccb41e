#!/usr/bin/env bash
# Installs a build folder into a temporary DESTDIR (a path with a space in
# it) and checks what a user's system would get: the files, the desktop entry
# and the metainfo (with the desktop's own validators), the MIME types, the
# manual pages (formatted by man, every option of the programs' --help in
# them), and the installed programs, run with the build folder's engine
# library out of sight: eqrender renders the same bits as the build's own.
# Last, the install manifest removes it all again (`make uninstall`).
#   installed_tree.sh BUILD SOURCE
set -uo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
. "$src/tests/install/without_build_libs.sh"

for tool in desktop-file-validate appstreamcli man sox readelf update-mime-database; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d /tmp/eqplayer-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
root="$work/dest dir"
prefix=/usr/local
tree=$root$prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! DESTDIR=$root cmake --install "$build" --prefix $prefix --strip >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
sed "s|^|$root|" "$build/install_manifest.txt" >"$work/installed-files.txt"

# 1. The files.
libdir=$(cd "$tree" && ls -d lib/eqplayer lib/*/eqplayer 2>/dev/null | head -n 1)
expected=(
  bin/eqplayer bin/eqrender "$libdir/libaudioengine.so"
  share/applications/eqplayer.desktop
  share/metainfo/io.github.eqplayer.eqplayer.metainfo.xml
  share/mime/packages/eqplayer.xml
  share/icons/hicolor/scalable/apps/eqplayer.svg
  share/man/man1/eqplayer.1.gz share/man/man1/eqrender.1.gz
  share/doc/eqplayer/copyright share/doc/eqplayer/changelog.gz
)
if command -v rsvg-convert >/dev/null; then
  for size in 16 32 48 128 256; do expected+=(share/icons/hicolor/${size}x${size}/apps/eqplayer.png); done
fi
for f in "${expected[@]}"; do
  [ -f "$tree/$f" ] || fail "$prefix/$f is not installed"
done
if command -v file >/dev/null && [ -f "$tree/share/icons/hicolor/48x48/apps/eqplayer.png" ]; then
  file "$tree/share/icons/hicolor/48x48/apps/eqplayer.png" | grep -q "PNG image data, 48 x 48" ||
    fail "the 48x48 icon is not a 48x48 PNG"
fi

# 2. Desktop entry and metainfo, as the desktop's tools see them.
desktop=$tree/share/applications/eqplayer.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects eqplayer.desktop"
appstreamcli validate --no-net "$tree/share/metainfo/io.github.eqplayer.eqplayer.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
grep -qx 'Exec=eqplayer %f' "$desktop" || fail "the desktop entry does not run 'eqplayer %f'"
grep -q '<launchable type="desktop-id">eqplayer.desktop</launchable>' \
  "$tree/share/metainfo/io.github.eqplayer.eqplayer.metainfo.xml" || fail "the metainfo does not launch eqplayer.desktop"

# 3. MIME types: every type the entry claims is known to the system's
# database with ours added; MultiTracker is a kind of MOD; MO3, MTM, W64,
# RF64 and CAF files are recognised by name.
mime=$work/mime
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime/packages/" 2>/dev/null
cp "$tree/share/mime/packages/eqplayer.xml" "$mime/packages/"
XDG_DATA_HOME=$work update-mime-database "$mime" 2>"$work/mime.log" || { cat "$work/mime.log"; fail "update-mime-database rejects eqplayer.xml"; }
[ -s "$work/mime.log" ] && { cat "$work/mime.log"; fail "update-mime-database warns about eqplayer.xml"; }
for type in $(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' '); do
  grep -qx "$type" "$mime/types" || grep -q "^$type " "$mime/aliases" ||
    fail "the desktop entry claims $type, which no MIME package defines"
done
grep -qx 'audio/x-mtm audio/x-mod' "$mime/subclasses" || fail "audio/x-mtm is not a kind of audio/x-mod"
grep -q ':audio/x-mo3:\*\.mo3$' "$mime/globs2" || fail "*.mo3 is not audio/x-mo3"
[ "$(grep ':\*\.mtm$' "$mime/globs2" | sort -t: -k1,1nr | head -n 1 | cut -d: -f2)" = audio/x-mtm ] ||
  fail "*.mtm is not audio/x-mtm first"
for pair in w64:audio/x-w64 rf64:audio/x-rf64 caf:audio/x-caf; do
  grep -q ":${pair#*:}:\*\.${pair%%:*}$" "$mime/globs2" || fail "*.${pair%%:*} is not ${pair#*:}"
done

# 4. The installed programs point at the installed library only.
for program in eqplayer eqrender; do
  runpath=$(readelf -d "$tree/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = "\$ORIGIN/../$libdir" ] || fail "$program's RUNPATH is '$runpath', not \$ORIGIN/../$libdir"
done
# A sanitizer build (never shipped) keeps the source locations of its
# checks, the build folder's generated files among them.
sanitizers=$(sed -n 's/^EQ_SANITIZE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null)
if [ -n "$sanitizers" ]; then
  echo "mentions of the build folder not checked: a $sanitizers sanitizer build"
elif grep -rlF "$build" "$root" >"$work/mentions" 2>/dev/null; then
  fail "installed files name the build folder: $(tr '\n' ' ' <"$work/mentions")"
fi

# 5. Run from the installed tree with the build's engine library out of
# sight. The build's own eqrender, run the same way, must fail (else the
# library was not out of sight); outside a mount namespace the loader's
# report alone shows where the library came from.
run_without_build_libs "$build" "$work/ld-control" "$build/tools/eqrender" --help >/dev/null 2>&1
control=$?
echo "build folder hidden with: $HIDE_MODE"
if [ "$HIDE_MODE" != none ] && [ $control -eq 0 ]; then
  fail "the build's eqrender still ran with its library hidden"
fi
help=$(run_without_build_libs "$build" "$work/ld-help" "$tree/bin/eqrender" --help)
[ $? -eq 0 ] || fail "installed eqrender --help failed"
[[ $help == "Usage: eqrender "* ]] || fail "installed eqrender --help printed: ${help:0:200}"
case $(loaded_from "$work/ld-help") in
  "$tree"/bin/../"$libdir"/libaudioengine.so) ;;
  *) fail "installed eqrender loaded the engine from '$(loaded_from "$work/ld-help")'" ;;
esac

in="$work/tone ü.wav"
sox -n -r 44100 -c 2 -b 16 "$in" synth 0.5 sine 440 sine 660 2>"$work/sox.log" ||
  { cat "$work/sox.log"; fail "sox could not write the test tone"; }
options=(--eq 6,4,2,0,0,0,0,2,4,6 --amp -20 --reverb 100,0.3 --autogain)
if run_without_build_libs "$build" "$work/ld-render" "$tree/bin/eqrender" "$in" "$work/installed out.wav" \
    "${options[@]}" >"$work/render.log" 2>&1; then
  "$build/tools/eqrender" "$in" "$work/build out.wav" "${options[@]}" >/dev/null 2>&1 ||
    fail "the build's eqrender could not render the tone"
  cmp -s "$work/installed out.wav" "$work/build out.wav" ||
    fail "the installed eqrender renders other bits than the build's"
  [ "$(soxi -s "$work/installed out.wav" 2>/dev/null)" = 22050 ] || fail "the render is not 22050 frames long"
else
  cat "$work/render.log"
  fail "installed eqrender could not render a tone"
fi

# The player: its libraries all resolve, the engine from the installed tree.
run_without_build_libs "$build" "$work/ld-player" env LD_TRACE_LOADED_OBJECTS=1 "$tree/bin/eqplayer" \
  >"$work/player-libs" 2>&1
grep -q "not found" "$work/player-libs" && fail "installed eqplayer misses: $(grep 'not found' "$work/player-libs")"
grep -qF "libaudioengine.so => $tree/bin/../$libdir/libaudioengine.so" "$work/player-libs" ||
  fail "installed eqplayer does not find the engine in the installed tree: $(grep audioengine "$work/player-libs")"

# 6. Manual pages: man formats them without a warning, and every option
# that a program's --help names is in its page.
for page in eqplayer eqrender; do
  gz=$tree/share/man/man1/$page.1.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" >"$work/$page.txt" 2>"$work/$page.err" ||
    fail "man -l $page.1.gz failed"
  [ -s "$work/$page.err" ] && { cat "$work/$page.err"; fail "man warns about $page.1"; }
  grep -q '^NAME' "$work/$page.txt" && grep -q '^SYNOPSIS' "$work/$page.txt" ||
    fail "$page.1 lacks NAME or SYNOPSIS"
done
for option in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" "$work/eqrender.txt" || fail "eqrender.1 does not describe $option"
done
# The player's command line, where the program has one (--help without a display).
if grep -qa -- '--version' "$tree/bin/eqplayer"; then
  player_help=$(QT_QPA_PLATFORM=offscreen run_without_build_libs "$build" "$work/ld-player-help" \
    timeout 20 "$tree/bin/eqplayer" --help 2>&1)
  [ $? -eq 0 ] || fail "installed eqplayer --help failed: ${player_help:0:200}"
  for option in $(printf '%s\n' "$player_help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" "$work/eqplayer.txt" || fail "eqplayer.1 does not describe $option"
  done
fi

# 7. Uninstall from the manifest: nothing of eqplayer is left.
bash "$src/scripts/uninstall.sh" "$work/installed-files.txt" >"$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; fail "uninstall.sh failed"; }
left=$(find "$root" -type f | sed "s|^$root||")
[ -z "$left" ] || fail "uninstall left files: $left"
[ -d "$tree/$libdir" ] && fail "uninstall left the folder $prefix/$libdir"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS"
