#!/usr/bin/env python3
"""Two devices of brimvale-script are given a room server address on 127.0.0.1 where nothing
listens yet (a port this test holds bound, so that no other process takes it, and refuses
connections on). A searches at random, B types a match code:

  - B is told "Match Not Found" at once;
  - A's lobby says that the room server does not answer (not "No internet connection", though
    loopback is the only network the server needs) and asks again by itself;
  - once a real brimvale-rooms listens on that port, A's search goes on by itself: A is in a
    room of its own, waiting for an opponent.

Every wait is bounded. Usage: no_server_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT
"""

import os
import socket
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
from script_devices import Devices  # noqa: E402

rooms, game = sys.argv[1:3]
work = tempfile.mkdtemp()
problems = []


def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: expected {want!r}, got {got!r}")


held = socket.socket()
held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
held.bind(("127.0.0.1", 0))
port = held.getsockname()[1]
devices = Devices(game, [f"ws://127.0.0.1:{port}"], os.path.join(work, "script.err"))
send, dump = devices.send, devices.dump
server = None


try:
    send("wait 9", "type Ada", "press PlayerNameSubmitted", "@B type Bo",
         "@B press PlayerNameSubmitted", "wait 1", "press OnlineButtonPressed",
         "@B press OnlineButtonPressed", "wait 1", "press RandomMatchButtonPressed",
         "@B press PrivateMatchButtonPressed", "@B press JoinMatchButtonPressed",
         "@B type Ada1234", "@B press StartJoinMatchButtonPressed", "wait 1")
    first = dump()
    expect("B's join status", first["B"]["lobby"]["joinStatus"]["text"], "Match Not Found")
    send("wait 2")
    waiting = dump()
    expect("A's screen", waiting["A"]["lobby"]["currentScreen"], "randomMatch")
    expect("A's search line", waiting["A"]["lobby"].get("searchStatus"),
           "The room server does not answer. Trying again...")
    expect("A's room", waiting["A"].get("room"), None)
    # The server comes: on the same port, which this test lets go of only now.
    held.close()
    log = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([rooms, "--host", "127.0.0.1", "--port", str(port)], stderr=log)
    found = None
    for _ in range(40):
        send("wait 0.5")
        d = dump()
        if (d["A"].get("room") or {}).get("players") == 1:
            found = d
            break
    if found is None:
        problems.append("A's search never went on once the server listened")
    else:
        expect("A's search line once the server is back", found["A"]["lobby"].get("searchStatus"),
               None)
        expect("A's screen once the server is back", found["A"]["lobby"]["currentScreen"],
               "randomMatch")
finally:
    devices.close()
    if server:
        server.kill()
        server.wait(15)
    if problems:
        for line in open(os.path.join(work, "script.err"), errors="replace"):
            print(f"  script.err: {line.rstrip()}", file=sys.stderr)

for p in problems:
    print(p, file=sys.stderr)
if problems:
    sys.exit(1)
print("a search with no room server goes on once one listens; a join says Match Not Found")
