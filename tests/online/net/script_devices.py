"""brimvale-script's devices driven as a test goes: the script is fed on the program's standard
input line by line, so that the test can act on the room service (kill a node, freeze it)
between two commands, and each dump is read as soon as the devices have run what came before it.

Every wait is bounded.
"""

import json
import select
import subprocess


class Devices:
    """`count` devices of brimvale-script, device k on servers[k] (one server: all on it),
    keeping their preferences in `prefs` (none: nothing kept)."""

    def __init__(self, game, servers, err_path, count=2, seed=1, prefs=None):
        self.err = open(err_path, "w")
        args = [game, "--devices", str(count), "--seed", str(seed)]
        for s in servers:
            args += ["--room-server", s]
        if prefs:
            args += ["--prefs", prefs]
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=self.err, text=True, bufsize=1)

    def send(self, *lines):
        for line in lines:
            self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def dump(self, within=60):
        """The devices' state once the commands sent so far have run."""
        self.send("dump")
        ready, _, _ = select.select([self.p.stdout], [], [], within)
        line = self.p.stdout.readline() if ready else ""
        if not line:
            raise RuntimeError(f"no dump within {within} s")
        return json.loads(line)

    def dump_until(self, done, seconds, devices="AB"):
        """Dumps every half second of the devices' time until done(state) holds for each of
        `devices`, for `seconds` at most: the first dump that shows it, else the last."""
        d = None
        for _ in range(int(seconds * 2)):
            self.send("wait 0.5")
            d = self.dump()
            if all(done(d[w]) for w in devices):
                break
        return d

    def first_states(self, done, seconds, devices="AB"):
        """Dumps every half second of the devices' time, for `seconds` at most, and keeps for
        each of `devices` its state in the first dump where done(state) held (None when it never
        did): for states that each device passes through at a time of its own."""
        first = dict.fromkeys(devices)
        for _ in range(int(seconds * 2)):
            self.send("wait 0.5")
            d = self.dump()
            for w in devices:
                if first[w] is None and done(d[w]):
                    first[w] = d[w]
            if all(first.values()):
                break
        return first

    def close(self):
        try:
            self.p.stdin.close()
            self.p.wait(30)
        except (subprocess.TimeoutExpired, OSError):
            self.p.kill()
            self.p.wait(10)
        self.err.close()
