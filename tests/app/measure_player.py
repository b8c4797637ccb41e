#!/usr/bin/env python3
"""Measures the player against ffplay in one run (not a test; figures only).

  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" scripts/with-sound-server.sh \
      python3 tests/app/measure_player.py BUILD/app/eqplayer [RUNS]

For each run:
  - eqplayer: launch to the window "Graphic Equalizer" mapped; all five
    effects ticked; "Open File", the MP3's path typed into the dialog and
    Return pressed ("Open" confirmed) to the first non-silent block recorded
    from the null sink's monitor; resident memory after 3 s of playing.
  - ffplay -nodisp -autoexit with ten equalizer bands: launch to first sound;
    resident memory after 3 s.
Prints medians and the ratios eqplayer / ffplay.
"""
import os, statistics, subprocess, sys, tempfile, threading, time

player = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
shots = sys.argv[3] if len(sys.argv) > 3 else None  # a screenshot while playing, to check the ticks
work = tempfile.mkdtemp(prefix="eqmeasure.")
wav, mp3 = os.path.join(work, "noise.wav"), os.path.join(work, "music test.mp3")
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "30",
                "pinknoise", "vol", "0.3"], check=True)
subprocess.run(["lame", "--quiet", "-b", "192", wav, mp3], check=True)

FRAME = 4
class Monitor:
    """Reads the sink's monitor in 2.9 ms blocks and notes when sound starts."""
    def __init__(self):
        self.proc = subprocess.Popen(["parec", "--device=out.monitor", "--format=s16le",
                                      "--rate=44100", "--channels=2", "--latency-msec=3"],
                                     stdout=subprocess.PIPE, bufsize=0)
        self.first_sound = None
        self.armed = False
        threading.Thread(target=self.loop, daemon=True).start()
    def arm(self):
        self.first_sound, self.armed = None, True
    def loop(self):
        while True:
            block = self.proc.stdout.read(128 * FRAME)
            if not block:
                return
            now = time.monotonic()
            if self.armed and self.first_sound is None and any(block):
                self.first_sound = now
    def wait_sound(self, timeout=10):
        end = time.monotonic() + timeout
        while self.first_sound is None and time.monotonic() < end:
            time.sleep(0.001)
        return self.first_sound
    def close(self):
        self.proc.kill()

def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")

def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()

def measure_eqplayer(mon):
    t_launch = time.monotonic()
    proc = subprocess.Popen([player], stderr=open(os.path.join(work, "player.log"), "a"))
    win = None
    while not win:  # poll: xdotool's own --sync waits in steps of half a second
        if proc.poll() is not None:
            sys.exit(f"eqplayer ended with status {proc.returncode}; see {work}/player.log")
        found = xdo("search", "--onlyvisible", "--name", "^Graphic Equalizer$")
        win = found[0] if found else None
        if not win:
            time.sleep(0.002)
    t_shown = time.monotonic()
    time.sleep(0.3)
    for x, y in [(14, 200), (350, 248), (382, 280), (382, 360), (14, 248)]:  # all five effects
        xdo("mousemove", "--window", win, str(x), str(y), "click", "1")
    xdo("mousemove", "--window", win, "196", "204", "click", "1")  # Open File
    dialog = None
    for _ in range(400):
        ids = [i for i in xdo("search", "--onlyvisible", "--pid", str(proc.pid)) if i != win]
        if ids:
            dialog = ids[-1]
            break
        time.sleep(0.01)
    time.sleep(0.5)
    xdo("windowfocus", "--sync", dialog)
    xdo("type", "--delay", "1", mp3)
    time.sleep(0.3)
    mon.arm()
    t_open = time.monotonic()
    xdo("key", "Return")
    t_sound = mon.wait_sound()
    time.sleep(3)
    rss = rss_mb(proc.pid)
    if shots:
        subprocess.run(["import", "-window", win, shots], check=False)
    proc.terminate()
    status = proc.wait(10)
    return {"shown_ms": (t_shown - t_launch) * 1e3,
            "open_to_sound_ms": (t_sound - t_open) * 1e3 if t_sound else float("nan"),
            "rss_mb": rss, "status": status}

BANDS = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]
def measure_ffplay(mon):
    eq = ",".join(f"equalizer=f={f}:t=q:w=1.4:g=6" for f in BANDS)
    mon.arm()
    t_launch = time.monotonic()
    proc = subprocess.Popen(["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", "-af", eq, mp3])
    t_sound = mon.wait_sound()
    time.sleep(3)
    rss = rss_mb(proc.pid)
    proc.terminate()
    proc.wait(10)
    return {"launch_to_sound_ms": (t_sound - t_launch) * 1e3 if t_sound else float("nan"),
            "rss_mb": rss}

mon = Monitor()
time.sleep(0.5)
eqp, ffp = [], []
for _ in range(runs):
    eqp.append(measure_eqplayer(mon)); time.sleep(0.5)
    ffp.append(measure_ffplay(mon)); time.sleep(0.5)
mon.close()
med = lambda rows, key: statistics.median(r[key] for r in rows)
print("eqplayer runs:", eqp)
print("ffplay runs:  ", ffp)
print(f"eqplayer launch -> window shown      {med(eqp, 'shown_ms'):8.1f} ms")
print(f"eqplayer Open confirmed -> sound     {med(eqp, 'open_to_sound_ms'):8.1f} ms")
print(f"ffplay   launch -> sound             {med(ffp, 'launch_to_sound_ms'):8.1f} ms")
print(f"eqplayer RSS, MP3, all effects on    {med(eqp, 'rss_mb'):8.1f} MB")
print(f"ffplay   RSS, MP3, 10-band equalizer {med(ffp, 'rss_mb'):8.1f} MB")
print(f"ratio open->sound / ffplay launch->sound  {med(eqp, 'open_to_sound_ms') / med(ffp, 'launch_to_sound_ms'):.2f}")
print(f"ratio window shown / ffplay launch->sound {med(eqp, 'shown_ms') / med(ffp, 'launch_to_sound_ms'):.2f}")
print(f"ratio RSS eqplayer / ffplay               {med(eqp, 'rss_mb') / med(ffp, 'rss_mb'):.2f}")
