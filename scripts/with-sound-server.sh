#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose only sink is a null
# sink named "out" (44100 Hz stereo); its monitor "out.monitor" can be
# recorded. PULSE_SERVER points every client at it. If PULSE_SERVER is already
# set, the command runs as it is.
#   scripts/with-sound-server.sh COMMAND [ARGS...]
set -uo pipefail

if [ -n "${PULSE_SERVER:-}" ]; then
  exec "$@"
fi

dir=$(mktemp -d /tmp/eqplayer-pulse.XXXXXX)
export PULSE_RUNTIME_PATH=$dir/run
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
  --disable-shm=yes --log-target=file:"$dir/pa.log" \
  --load="module-null-sink sink_name=out rate=44100 channels=2 norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
  </dev/null >/dev/null 2>&1 &
pa_pid=$!
export PULSE_SERVER=unix:$dir/native

ready=0
for _ in $(seq 1 100); do
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.05
done
if [ $ready -ne 1 ]; then
  echo "with-sound-server: the private PulseAudio server did not start; log follows" >&2
  cat "$dir/pa.log" >&2 || true
  kill "$pa_pid" 2>/dev/null
  exit 1
fi

"$@"
status=$?

kill "$pa_pid" 2>/dev/null
wait "$pa_pid" 2>/dev/null
rm -rf "$dir"
exit $status
