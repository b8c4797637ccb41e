# Sourced by the desktop tests. start_private_bus DIR starts a dbus-daemon of
# its own with its socket in DIR, adds its pid to the caller's pids, and points
# DBUS_SESSION_BUS_ADDRESS at it; the caller's fail says so when it does not
# come up.
start_private_bus() {
  dbus-daemon --session --address="unix:path=$1/bus" --nofork --nopidfile \
    --print-address=1 >"$1/bus.address" 2>"$1/bus.log" &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$1/bus.address" ] && break; sleep 0.05; done
  [ -s "$1/bus.address" ] || fail "the private dbus-daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/bus.address")
}
