#!/usr/bin/python3
"""How soon a pause and a resume are heard: eqplayer (asked over MPRIS on a
private session bus) against mpg123 in remote-control mode (asked on its
stdin), the same MP3, the same private sound server, one run (figures only,
not a test). Needs python3-gi (Gio) for a D-Bus connection held open, so
that no process start is timed.

  scripts/with-sound-server.sh /usr/bin/python3 tests/app/measure_pause.py BUILD/app/eqplayer [ROUNDS]

A round: the request is sent at t0; the pause is heard at the first block of
the sink's monitor that is all silence, the resume at the first block with
sound again (blocks of 128 frames, 2.9 ms; the tone never has 128 zero
samples in a row while it plays). Prints medians and maxima in ms and the
ratios eqplayer / mpg123.
"""
import os, random, statistics, subprocess, sys, tempfile, threading, time

from gi.repository import Gio, GLib

player = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
work = tempfile.mkdtemp(prefix="eqpause.")
wav, mp3 = os.path.join(work, "tone.wav"), os.path.join(work, "tone.mp3")
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "120",
                "sine", "440", "vol", "0.3"], check=True)
subprocess.run(["lame", "--quiet", "-b", "192", wav, mp3], check=True)

FRAME, BLOCK = 4, 128

class Monitor:
    def __init__(self):
        self.proc = subprocess.Popen(["parec", "--device=out.monitor", "--format=s16le",
                                      "--rate=44100", "--channels=2", "--latency-msec=3"],
                                     stdout=subprocess.PIPE, bufsize=0)
        self.want = None  # "silence" or "sound"
        self.seen = None
        threading.Thread(target=self.loop, daemon=True).start()

    def arm(self, want):
        self.seen, self.want = None, want

    def loop(self):
        buf = b""
        while True:
            data = self.proc.stdout.read(BLOCK * FRAME)
            if not data:
                return
            buf += data
            while len(buf) >= BLOCK * FRAME:
                block, buf = buf[:BLOCK * FRAME], buf[BLOCK * FRAME:]
                now = time.monotonic()
                if self.want and self.seen is None:
                    silent = not any(block)
                    if (self.want == "silence") == silent:
                        self.seen = now

    def wait(self, timeout=3.0):
        end = time.monotonic() + timeout
        while self.seen is None and time.monotonic() < end:
            time.sleep(0.0005)
        return self.seen

    def close(self):
        self.proc.kill()


def measure(name, pause, resume, monitor):
    monitor.arm("sound")
    if monitor.wait(15) is None:
        sys.exit(f"{name}: no sound")
    time.sleep(1.0)
    paused, resumed = [], []
    for _ in range(rounds):
        time.sleep(0.5 + random.random() * 0.2)
        monitor.arm("silence")
        t0 = time.monotonic()
        pause()
        seen = monitor.wait()
        if seen is None:
            sys.exit(f"{name}: the pause was never heard")
        paused.append((seen - t0) * 1000)
        time.sleep(0.4 + random.random() * 0.2)
        monitor.arm("sound")
        t0 = time.monotonic()
        resume()
        seen = monitor.wait()
        if seen is None:
            sys.exit(f"{name}: the resume was never heard")
        resumed.append((seen - t0) * 1000)
    return paused, resumed


def run_eqplayer(monitor):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            f"--address=unix:path={work}/bus", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([player, mp3], env=env, stderr=subprocess.DEVNULL)
    conn = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(method):
        conn.call_sync("org.mpris.MediaPlayer2.eqplayer", "/org/mpris/MediaPlayer2",
                       "org.mpris.MediaPlayer2.Player", method, None, None,
                       Gio.DBusCallFlags.NONE, 5000, None)

    for _ in range(100):
        try:
            call("Play")
            break
        except GLib.Error:
            time.sleep(0.1)
    try:
        return measure("eqplayer", lambda: call("Pause"), lambda: call("Play"), monitor)
    finally:
        proc.terminate()
        proc.wait()
        bus.terminate()
        bus.wait()


def run_mpg123(monitor):
    proc = subprocess.Popen(["mpg123", "-q", "-R", "-o", "pulse"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)

    def send(line):
        proc.stdin.write(line + "\n")
        proc.stdin.flush()

    send(f"LOAD {mp3}")
    try:
        # PAUSE toggles.
        return measure("mpg123", lambda: send("PAUSE"), lambda: send("PAUSE"), monitor)
    finally:
        send("QUIT")
        proc.wait()


monitor = Monitor()
results = {"eqplayer": run_eqplayer(monitor)}
time.sleep(0.5)
results["mpg123"] = run_mpg123(monitor)
monitor.close()
for name, (paused, resumed) in results.items():
    print(f"{name:9s} pause heard after  median {statistics.median(paused):6.1f} ms, "
          f"max {max(paused):6.1f} ms")
    print(f"{name:9s} resume heard after median {statistics.median(resumed):6.1f} ms, "
          f"max {max(resumed):6.1f} ms")
for i, what in enumerate(("pause", "resume")):
    eq = statistics.median(results["eqplayer"][i])
    peer = statistics.median(results["mpg123"][i])
    print(f"ratio eqplayer / mpg123, {what} (medians): {eq / peer:.2f}")
