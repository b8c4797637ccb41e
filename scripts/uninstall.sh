#!/usr/bin/env bash
# Removes what `make install` installed, from the list it kept, then the
# folders that only held eqplayer's files, and tells the desktop.
#   scripts/uninstall.sh BUILD/installed-files.txt
set -euo pipefail
manifest=${1:?usage: uninstall.sh INSTALLED-FILES-LIST}
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest is missing: nothing was installed from this build folder" >&2
  exit 1
fi

folders=()
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "removed $file"
  fi
  folders+=("$(dirname -- "$file")")
done <"$manifest"

# Folders of eqplayer's own (the engine library's, the documents') go when
# empty; shared ones (bin, share/applications, ...) stay.
for dir in "${folders[@]}"; do
  case $dir in
    */lib/eqplayer|*/lib/*/eqplayer|*/share/doc/eqplayer) rmdir -- "$dir" 2>/dev/null || true ;;
  esac
done

# Where the desktop's caches were made (a live prefix, not a DESTDIR tree),
# they are made again without eqplayer's entry and types.
player=$(grep -m 1 '/bin/eqplayer$' "$manifest" || true)
if [ -n "$player" ]; then
  share=${player%/bin/eqplayer}/share
  if [ -f "$share/mime/mime.cache" ] && command -v update-mime-database >/dev/null; then
    update-mime-database "$share/mime" >/dev/null 2>&1 || true
  fi
  if [ -f "$share/applications/mimeinfo.cache" ] && command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$share/applications" 2>/dev/null || true
  fi
fi
rm -f -- "$manifest"
