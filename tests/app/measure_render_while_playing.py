#!/usr/bin/env python3
"""Measures whether "Render what you heard..." disturbs playback (not a test; figures only).

  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" scripts/with-sound-server.sh \
      python3 tests/app/measure_render_while_playing.py BUILD/app/eqplayer [RENDERS]

The player plays a 90 s sine with all five effects ticked while the null sink's
monitor is recorded. After 20 s it renders what was heard (Ctrl+E, the path
typed into the save dialog) RENDERS times in a row, then plays on for 5 s.
Counts the dropouts in the recording (runs of 64 or more silent frames after
the sound began) inside and outside the renders, and prints how fast each
render ran (seconds heard per second of wall time).
"""
import os, subprocess, sys, tempfile, threading, time

player = sys.argv[1]
renders = int(sys.argv[2]) if len(sys.argv) > 2 else 3
work = tempfile.mkdtemp(prefix="eqrendermeasure.")
song = os.path.join(work, "sine.wav")
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", song, "synth", "90",
                "sine", "440", "vol", "0.5"], check=True)
FRAME, RATE, GAP = 4, 44100, 64


class Recorder:
    """The sink's monitor, with the monotonic time of each block read."""
    def __init__(self):
        self.proc = subprocess.Popen(["parec", "--device=out.monitor", "--format=s16le",
                                      "--rate=44100", "--channels=2", "--latency-msec=5"],
                                     stdout=subprocess.PIPE, bufsize=0)
        self.blocks = []
        threading.Thread(target=self.loop, daemon=True).start()
    def loop(self):
        while True:
            block = self.proc.stdout.read(256 * FRAME)
            if not block:
                return
            self.blocks.append((time.monotonic(), block))
    def close(self):
        self.proc.kill()


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def find_window(pid, name=None, exclude=()):
    for _ in range(2000):
        ids = xdo("search", "--onlyvisible", "--name", name) if name else \
            xdo("search", "--onlyvisible", "--pid", str(pid))
        ids = [i for i in ids if i not in exclude]
        if ids:
            return ids[-1]
        time.sleep(0.01)
    sys.exit("window not found")


rec = Recorder()
time.sleep(0.5)
proc = subprocess.Popen([player, "--new-instance", song],
                        stderr=open(os.path.join(work, "player.log"), "w"))
win = find_window(proc.pid, "^Graphic Equalizer$")
time.sleep(0.3)
for x, y in [(14, 200), (350, 248), (382, 280), (382, 360), (14, 248)]:  # all five effects
    xdo("mousemove", "--window", win, str(x), str(y), "click", "1")
time.sleep(20)

spans = []
for n in range(renders):
    out = os.path.join(work, f"heard{n}.wav")
    xdo("windowfocus", "--sync", win)
    xdo("key", "ctrl+e")
    dialog = find_window(proc.pid, exclude=(win,))
    time.sleep(0.5)
    xdo("windowfocus", "--sync", dialog)
    xdo("key", "ctrl+a")
    xdo("type", "--delay", "1", out)
    time.sleep(0.2)
    start = time.monotonic()
    xdo("key", "Return")
    while not os.path.exists(out) and time.monotonic() - start < 60:
        time.sleep(0.002)
    end = time.monotonic()
    heard = (os.path.getsize(out) - 44) / FRAME / RATE if os.path.exists(out) else float("nan")
    spans.append((start, end, heard))
    time.sleep(1)
time.sleep(5)
proc.terminate()
proc.wait(10)
rec.close()

# Dropouts: runs of GAP silent frames once the sound began, until the player ended.
frames = []  # (time, is_silent) per frame, from the blocks
began = False
inside = outside = 0
run = 0
run_time = None
for t, block in rec.blocks:
    for i in range(0, len(block) - FRAME + 1, FRAME):
        silent = block[i:i + FRAME] == b"\0\0\0\0"
        if not began:
            began = not silent
            continue
        if silent:
            run += 1
            if run == GAP:
                run_time = t
        else:
            if run >= GAP:
                if any(s - 0.05 <= run_time <= e + 0.05 for s, e, _ in spans):
                    inside += 1
                else:
                    outside += 1
            run = 0
for n, (s, e, heard) in enumerate(spans):
    print(f"render {n}: {heard:6.1f} s heard rendered in {e - s:6.2f} s "
          f"({heard / (e - s):6.1f}x real time)")
print(f"dropouts during the renders: {inside}; outside them: {outside} "
      f"(runs of {GAP}+ silent frames; the silence after the player ends is not counted)")
