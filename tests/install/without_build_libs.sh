# Sourced by the install tests. run_without_build_libs BUILD LOG COMMAND...
# runs COMMAND with no LD_LIBRARY_PATH and, where a private mount namespace
# can be had (root, or unprivileged user namespaces), with an empty folder
# mounted over BUILD/engine, where the build's engine library lives; the build
# tree itself is left alone. The dynamic loader's report of where it found
# each library goes to LOG, so that the caller can check it either way.
run_without_build_libs() {
  local build=$1 log=$2
  shift 2
  if [ -z "${HIDE_MODE:-}" ]; then
    if unshare -m true 2>/dev/null; then HIDE_MODE="unshare -m"
    elif unshare -rm true 2>/dev/null; then HIDE_MODE="unshare -rm"
    else HIDE_MODE=none; fi
  fi
  if [ "$HIDE_MODE" = none ]; then
    env -u LD_LIBRARY_PATH LD_DEBUG=libs LD_DEBUG_OUTPUT="$log" "$@"
  else
    $HIDE_MODE sh -c 'mount -t tmpfs none "$1" || exit 70; shift
                      exec env -u LD_LIBRARY_PATH LD_DEBUG=libs LD_DEBUG_OUTPUT="$0" "$@"' \
      "$log" "$build/engine" "$@"
  fi
}

# loaded_from LOG: the paths of the libaudioengine.so the loader opened.
loaded_from() {
  cat "$1".* 2>/dev/null | sed -n 's/.*calling init: \(.*libaudioengine\.so\)$/\1/p' | sort -u
}
