#!/usr/bin/env python3
"""What an idle window costs: the real brimvale on a virtual X server of its own, with a sound
device, left on the menu or on the board (a quick-play match, the human's turn) and measured
from /proc over a span of the wall clock: the CPU of the whole process and of each of its
threads (time on a core from schedstat, in ns, and the kernel's ticks), and how often each
thread woke (voluntary context switches). With several programs given, the runs alternate
between them, so that a before and an after meet the same load.

Sound devices (--sound): "pulse" starts a PulseAudio server of its own with a null sink (no
sound card needed), "alsa-null" points ALSA at its null device, "dummy" is SDL's dummy driver.

  tests/hosts/sdl/bench/idle_window.py --cpu 6 --seconds 60 --runs 3 \\
      build/default/apps/brimvale [OTHER_BRIMVALE...]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    sys.exit("idle_window: " + message)


def wait_until(what, test, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class Xvfb:
    def __init__(self, folder):
        read, write = os.pipe()
        self.log = open(os.path.join(folder, "xvfb.log"), "w")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1080x1400x24", "-nolisten", "tcp"],
            pass_fds=(write,), stderr=self.log)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb named no display")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Pulse:
    """A PulseAudio server of this benchmark's own, with one null sink, on a socket in FOLDER."""

    def __init__(self, folder):
        self.env = {"PULSE_RUNTIME_PATH": os.path.join(folder, "pulse"),
                    "PULSE_STATE_PATH": os.path.join(folder, "pulse-state"),
                    "PULSE_SERVER": "unix:" + os.path.join(folder, "pulse", "native")}
        env = dict(os.environ, HOME=folder, **self.env)
        subprocess.run(["pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1",
                        "--load=module-null-sink", "--load=module-native-protocol-unix"],
                       env=env, check=True, stderr=subprocess.DEVNULL)
        pid_file = os.path.join(self.env["PULSE_RUNTIME_PATH"], "pid")
        self.pid = int(wait_until("PulseAudio", lambda: os.path.exists(pid_file) and
                                  open(pid_file).read().strip()))
        wait_until("PulseAudio's socket", lambda: subprocess.run(
            ["pactl", "info"], env=env, capture_output=True).returncode == 0)

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        wait_until("PulseAudio to end", lambda: not os.path.exists("/proc/%d" % self.pid), 10)


def sound_env(kind, folder, pulse):
    if kind == "pulse":
        return dict(pulse.env, SDL_AUDIODRIVER="pulseaudio")
    if kind == "alsa-null":
        conf = os.path.join(folder, "null-sound.conf")
        with open(conf, "w") as f:
            f.write("pcm.!default { type null }\n")
        return {"SDL_AUDIODRIVER": "alsa", "ALSA_CONFIG_PATH": conf}
    return {"SDL_AUDIODRIVER": "dummy"}


def targets(game, steps, folder):
    """Where the headless run of STEPS shows each target: {operation: (x, y)} (the topmost)."""
    script = os.path.join(folder, "steps.txt")
    with open(script, "w") as f:
        f.write(steps)
    out = subprocess.run([game, "--screenshot", os.path.join(folder, "shot.png"), "--script",
                          script, "--targets", "--seed", "7"], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for line in out.splitlines():
        part = line.split()
        if part and part[0] == "target":
            found[part[1]] = (part[4], part[5])
    return found


NAME = "wait 9\ntype Ada\n"
MENU = NAME + "press PlayerNameSubmitted\nwait 2\n"
DIFFICULTY = MENU + "press QuickPlayButtonPressed\nwait 1\n"
COLOUR = DIFFICULTY + "press BeginnerButtonPressed\nwait 2\n"


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30,
                          check=True).stdout.strip()


def threads(pid):
    """{tid: (name, ns on a core, ticks, voluntary switches)} of the process's threads."""
    found = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open(os.path.join(base, tid, "stat")) as f:
                stat = f.read()
            with open(os.path.join(base, tid, "schedstat")) as f:
                ns = int(f.read().split()[0])
            switches = 0
            with open(os.path.join(base, tid, "status")) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        switches = int(line.split()[1])
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        found[int(tid)] = (name, ns, int(fields[11]) + int(fields[12]), switches)
    return found


def process_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def measure(game, screen, sound, args, folder, pulse, display):
    prefs = os.path.join(folder, "prefs.json")
    if os.path.exists(prefs):
        os.remove(prefs)
    env = dict(os.environ, DISPLAY=display, **sound_env(sound, folder, pulse))
    at = {}
    for steps in (NAME, MENU, DIFFICULTY, COLOUR):
        at.update(targets(game, steps, folder))
    log = open(os.path.join(folder, "game.log"), "w")
    command = [game, "--prefs", prefs, "--seed", "7"]
    if args.cpu:
        command = ["taskset", "-c", args.cpu] + command
    process = subprocess.Popen(command, env=env, stderr=log, stdout=log)
    try:
        window = wait_until("the window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name",
             "^Brimvale$"], env=env, capture_output=True, text=True).stdout.split())[-1]
        os.environ["DISPLAY"] = display

        def click(operation, settle):
            x, y = at[operation]
            xdo("mousemove", "--window", window, x, y, "click", "1")
            time.sleep(settle)

        time.sleep(10)  # the loading screen, then the name entry
        xdo("windowfocus", "--sync", window)
        xdo("type", "--delay", "60", "Ada")
        click("PlayerNameSubmitted", 3)
        if screen == "board":
            click("QuickPlayButtonPressed", 2)
            click("BeginnerButtonPressed", 3)
            click("WhiteSeedButtonPressed", 1)
            click("SubmitSeedType", 3)
        time.sleep(args.settle)
        if process.poll() is not None:
            fail("the game ended early; its log: " + open(log.name).read())
        server = pulse.pid if pulse and sound == "pulse" else None
        p0 = pulse_ticks(server)
        before, ticks0, t0 = threads(process.pid), process_ticks(process.pid), time.monotonic()
        time.sleep(args.seconds)
        after, ticks1, t1 = threads(process.pid), process_ticks(process.pid), time.monotonic()
        p1 = pulse_ticks(server)
    finally:
        process.terminate()
        process.wait()
    wall = t1 - t0
    rows = []
    total_ns = 0
    for tid, (name, ns, ticks, switches) in after.items():
        ns0, tk0, sw0 = before.get(tid, (name, 0, 0, 0))[1:]
        total_ns += ns - ns0
        rows.append((name, (ns - ns0) / wall / 1e7, (switches - sw0) / wall, ticks - tk0))
    rows.sort(key=lambda r: -r[1])
    hz = os.sysconf("SC_CLK_TCK")
    return {"cpu": total_ns / wall / 1e7, "ticks_cpu": (ticks1 - ticks0) / hz / wall * 100,
            "threads": rows, "wall": wall, "log": open(log.name).read(),
            "pulse": (p1 - p0) / hz / wall * 100 if p0 is not None and p1 is not None else None}


def pulse_ticks(pid):
    try:
        return process_ticks(pid) if pid else None
    except OSError:
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("games", nargs="+", help="brimvale programs, measured in turn")
    parser.add_argument("--screen", action="append", choices=["menu", "board"])
    parser.add_argument("--sound", action="append", choices=["pulse", "alsa-null", "dummy"])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--settle", type=float, default=5,
                        help="seconds between the last click and the measurement")
    parser.add_argument("--cpu", default="", help="cores for the game (taskset -c)")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "pulseaudio", "pactl"):
        if not shutil.which(tool):
            fail(tool + " is missing (scripts/setup installs it)")
    folder = tempfile.mkdtemp(prefix="idle-window-")
    xvfb = Xvfb(folder)
    pulse = None
    try:
        sounds = args.sound or ["pulse"]
        if "pulse" in sounds:
            pulse = Pulse(folder)
        print("load average %.1f %.1f %.1f" % os.getloadavg(), flush=True)
        for run in range(args.runs):
            for sound in sounds:
                for screen in args.screen or ["menu", "board"]:
                    for game in args.games:
                        r = measure(game, screen, sound, args, folder, pulse, xvfb.display)
                        extra = ""
                        if r["pulse"] is not None:
                            extra = "  (the PulseAudio server: %.2f %%)" % r["pulse"]
                        print("run %d  %-9s %-5s %s: %.3f %% of a core (ticks: %.2f %%) over "
                              "%.0f s%s" % (run + 1, sound, screen, game, r["cpu"],
                                            r["ticks_cpu"], r["wall"], extra), flush=True)
                        for name, cpu, wakes, ticks in r["threads"]:
                            if cpu >= 0.001 or wakes >= 0.05:
                                print("    %-16s %.3f %%  %6.1f wake-ups/s  %d ticks" %
                                      (name, cpu, wakes, ticks), flush=True)
                        for line in r["log"].splitlines():
                            if "sound" in line.lower():
                                print("    log: " + line.strip()[:160], flush=True)
        print("load average %.1f %.1f %.1f" % os.getloadavg(), flush=True)
    finally:
        if pulse:
            pulse.stop()
        xvfb.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
