#!/usr/bin/env python3
"""A room service of three brimvale-rooms nodes sharing one real redis-server, all on free ports
of 127.0.0.1, and raw clients of the message format on different nodes:

  random  two clients on two nodes meet by random matchmaking and exchange events
  code    a client hosts a private code on one node, another types it on another node and they
          exchange events; the code cannot be hosted again on the third node
  ten     ten clients spread over the nodes search in the same second: all end up paired
  kill    a node is killed with SIGKILL: its rooms leave the directory within the node expiry,
          nobody is sent there, and new searches succeed on the other nodes
  redis   Redis is stopped: the rooms on the nodes keep relaying and matchmaking is refused with
          its own code; Redis is started again on its port: matchmaking comes back
  hoard   a client that asks for random rooms again and again but never follows a redirect
          holds one waiting room's seat at a time, not every one: a searcher from another
          address still joins
  watch   a private match hosted on one node, its guest on another, a watcher on the third: the
          watcher is sent to the room's node, gets the moves so far and then every move, takes
          no seat, and whatever it sends is refused there and reaches neither player; a room
          whose players did not allow watchers refuses it with its own code
  watchmatch  brimvale-script: A hosts a private match on node 1, B joins it on node 2, and C
          watches it from node 2 (tests/online/net/watch-match.script)
  match   brimvale-script plays a whole random match with device A on one node and device B on
          another (tests/online/net/random-match.script)
  entry   brimvale-script's six devices in three matches, node 1 being the entry node of one
          player at least in each: A and B met at random there (the room is on node 1), C hosted
          there and D typed the code on node 2 (on node 1 too), E hosted on node 2 and F typed
          the code on node 1 (on node 2). Node 1 is killed with SIGKILL: the four players of its
          rooms, whichever node they entered by, are told that the match is abandoned long
          before the rejoin window runs out, and are back in the lobby with nothing counted;
          E and F play on with equal boards, also after F's own connection is cut (when this
          user may cut one), which F takes up again without its entry node
  restart brimvale-script, one process per device, each on its preference file: G hosts on
          node 2, H types the code on node 1 (sent on to node 2). H is killed with SIGKILL mid-
          match, node 1 as well, and H is started again on its preference file with node 1
          still its first address: it goes straight back into its match by the nodes it had
          kept, with both boards equal and its turn, the match goes on, and nothing is counted

Every wait is bounded; every process is stopped at the end.

Usage: cluster_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT SCENARIO
"""

import os
import signal
import subprocess
import sys
import threading

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
from cluster import (Client, Cluster, Failure, HOSTED_OPTIONS, RANDOM_FILTER, WATCHED_OPTIONS,
                     wait_for)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
import random_match_check  # noqa: E402
import script_devices  # noqa: E402
import watch_check  # noqa: E402

DIRECTORY_UNAVAILABLE = 12  # the code of a refused matchmaking while Redis is out of reach
NAME_TAKEN = 4
NOT_FOUND = 1
BAD_REQUEST = 7
WATCHING_OFF = 14
# Seconds a node's registration lives after its last renewal, as passed to the nodes below.
NODE_EXPIRY = 3

rooms, game, scenario = sys.argv[1:4]
problems = []


def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: expected {want!r}, got {got!r}")


def exchange(a, b, what):
    """An event each way between two clients of one room."""
    a.event(11, "from a")
    got = b.expect_event(11)
    expect(f"{what}: the event A sent, at B", got["content"], [{"s": "from a"}])
    b.event(12, "from b")
    got = a.expect_event(12)
    expect(f"{what}: the event B sent, at A", got["content"], [{"s": "from b"}])


def meet(cluster, i, j):
    """A client on node i searches, then one on node j; both, once they are in one room, else
    None."""
    a = Client(cluster.address(i))
    b = None
    try:
        if a.search()["t"] != "joined":
            return None
        b = Client(cluster.address(j))
        if b.search()["t"] != "joined" or b.room["name"] != a.room["name"]:
            return None
        a.expect("player_entered")
        return a, b
    except Failure:
        return None
    finally:
        if not (b and b.room and a.room and b.room["name"] == a.room["name"]):
            a.close()
            if b:
                b.close()


def pair(cluster, i, j, what):
    """Client on node i searches, then client on node j: both in one room."""
    met = meet(cluster, i, j)
    if not met:
        raise Failure(f"{what}: the searchers on nodes {i + 1} and {j + 1} did not meet")
    return met


def random_scenario(cluster):
    a, b = pair(cluster, 0, 1, "two nodes")
    expect("one of them sent to the other's node", bool(a.hops) != bool(b.hops), True)
    exchange(a, b, "two nodes")


def code_scenario(cluster):
    a = Client(cluster.address(0))
    got = a.create("ada4821", HOSTED_OPTIONS)
    expect("the host's answer", got["t"], "joined")
    b = Client(cluster.address(1))
    got = b.join("ada4821")
    expect("the code typed on another node", got["t"], "joined")
    expect("sent to the host's node", b.hops, [cluster.address(0)])
    a.expect("player_entered")
    exchange(a, b, "by code")
    c = Client(cluster.address(2))
    got = c.create("ada4821", HOSTED_OPTIONS)
    expect("the same code hosted on a third node", (got["t"], got.get("code")),
           ("join_failed", NAME_TAKEN))


def ten_scenario(cluster):
    clients = [Client(cluster.address(i % 3)) for i in range(10)]
    answers = [None] * 10
    start = threading.Barrier(10)

    def search(k):
        start.wait(10)
        try:
            answers[k] = clients[k].search()
        except Failure as e:
            answers[k] = {"t": str(e)}

    threads = [threading.Thread(target=search, args=(k,)) for k in range(10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    expect("every answer", [a and a["t"] for a in answers], ["joined"] * 10)
    retried = [c.rounds for c in clients if c.rounds > 1]
    if retried:
        print(f"searches that took another round: {retried}", file=sys.stderr)
    # A waiting searcher is paired once its opponent joins. One left alone (the last free seat
    # of a room can be held for a redirected join that then failed, until its reservation runs
    # out) does what a person would: leaves and searches again.
    alone = []
    for c in clients:
        if c.room and len(c.room["players"]) < 2:
            try:
                c.seconds = 3
                c.expect("player_entered")
            except Failure:
                alone.append(c)
            c.seconds = 10
    for c in alone:
        if len(c.room["players"]) >= 2:
            continue
        c.send({"t": "leave"})
        c.expect("left_room")
        got = c.search()
        if len(got.get("room", {}).get("players", [])) == 2:
            for other in alone:
                if other is not c and other.room["name"] == c.room["name"]:
                    other.room["players"].append({})
    if alone:
        print(f"searchers left alone who searched again: {len(alone)}", file=sys.stderr)
    by_room = {}
    for k, c in enumerate(clients):
        by_room.setdefault((c.room or {}).get("name"), []).append(k)
    expect("clients per room", sorted(len(v) for v in by_room.values()), [2] * 5)


def kill_scenario(cluster):
    # A waits alone in its random room on node 1, and a hosted room is there too.
    waiting = Client(cluster.address(0))
    expect("the waiting searcher's answer", waiting.search()["t"], "joined")
    host = Client(cluster.address(0))
    expect("the host's answer", host.create("bo7310", HOSTED_OPTIONS)["t"], "joined")
    probe = Client(cluster.address(1))
    got = probe.join("bo7310")
    expect("the hosted room, found from node 2 while node 1 lives", got["t"], "joined")
    probe.close()
    # The node's registration lapses by itself, within the expiry after its last renewal.
    key = cluster.node_key(0)
    expect("node 1's liveness key", bool(key), True)
    ttl = int((cluster.redis_cli("PTTL", key) or "0").strip() or 0) if key else 0
    expect("its expiry, at most the node expiry", 0 < ttl <= NODE_EXPIRY * 1000, True)
    cluster.nodes[0].signal(signal.SIGKILL)
    cluster.nodes[0].p.wait(10)
    expect("the dead node's key lapsed", wait_for(
        lambda: (cluster.redis_cli("EXISTS", key) or "").strip() == "0", NODE_EXPIRY + 10, 0.2),
        True)

    def gone():
        c = Client(cluster.address(1))
        try:
            return c.join("bo7310").get("code") == NOT_FOUND
        except Failure:
            return False  # sent to the dead node
        finally:
            c.close()

    # Once it has lapsed, its rooms are gone for every node: a join of its hosted room is
    # told there is no such room instead of being sent to the dead node.
    expect("the dead node's hosted room gone from the directory", wait_for(gone, 5, 0.5), True)
    # Searches now meet on the live nodes, never sent to the dead one.
    a, b = pair(cluster, 1, 2, "after the kill")
    expect("nobody sent to the dead node", cluster.address(0) in a.hops + b.hops, False)
    exchange(a, b, "after the kill")


def redis_scenario(cluster):
    x1, x2 = pair(cluster, 0, 1, "room on a node")
    y1, y2 = pair(cluster, 2, 2, "room on another node")
    cluster.redis.stop()
    # Rooms keep relaying while the directory is gone.
    exchange(x1, x2, "without Redis")
    exchange(y1, y2, "without Redis")

    def refused():
        c = Client(cluster.address(1))
        try:
            m = c.join_random()
            return m if m["t"] == "join_failed" and m["code"] == DIRECTORY_UNAVAILABLE else None
        finally:
            c.close()

    got = wait_for(refused, 15, step=0.5)
    expect("a search while Redis is gone", bool(got), True)
    cluster.start_redis(cluster.redis_port)

    met = wait_for(lambda: meet(cluster, 0, 2), 30, step=1)
    expect("two searchers meet once Redis is back", bool(met), True)
    exchange(x1, x2, "after Redis came back")
    exchange(y1, y2, "after Redis came back")


def hoard_scenario(cluster):
    hosts = []
    for n in range(4):
        # Each waits in a room of its own: its lobby property sets it apart from the others.
        props = dict(RANDOM_FILTER, n={"i": n})
        h = Client(cluster.address(1))
        hosts.append(h)
        got = h.create("", {"max": 2, "open": True, "visible": True, "props": props,
                            "lobby": ["random_room", "n"]})
        expect(f"waiting room {n}", got["t"], "joined")
    hoarder = Client(cluster.address(0))
    for n in range(len(hosts) + 2):
        hoarder.send({"t": "join_random", "filter": RANDOM_FILTER, "max": 2})
        hoarder.expect("redirect", "join_failed")
    searcher = Client(cluster.address(2), source="127.0.0.2")
    got = searcher.join_random()
    expect("a searcher beside one who asked for every seat", got["t"], "joined")


def watch_scenario(cluster):
    host = Client(cluster.address(0))
    expect("the host's answer", host.create("cyd5150", WATCHED_OPTIONS)["t"], "joined")
    guest = Client(cluster.address(1))
    expect("the guest's answer", guest.join("cyd5150")["t"], "joined")
    host.expect("player_entered")
    view = 1001
    host.send({"t": "create_object", "view": view, "template": "MultiplayerGrid",
               "pos": [0, 0, 0]})
    guest.expect("object_created")
    moves = [("RPC_OnSelectSeed", 0, 1), ("RPC_TranslateSeedBetweenPoint", 1, 1)]
    for method, x, y in moves:
        host.call(view, method, x, y)
        for c in (host, guest):
            expect(f"{method} at a player", c.expect("call")["method"], method)

    watcher = Client(cluster.address(2))
    got = watcher.watch("cyd5150")
    expect("the watcher's answer", got["t"], "joined")
    expect("the watcher sent to the room's node", watcher.hops, [cluster.address(0)])
    room = got.get("room", {})
    expect("the watcher's room", (room.get("watching"), room.get("local"),
                                  len(room.get("players", []))), (True, 0, 2))
    expect("the watcher's replay", [watcher.expect("object_created")["view"]] +
           [watcher.expect("call")["method"] for _ in moves], [view] + [m for m, _, _ in moves])
    for c in (host, guest):
        expect("the count the players are told", c.expect("watchers")["count"], 1)

    # Every move from now on reaches the watcher as it reaches the players.
    later = [("RPC_OnSelectSeed", 0, 3), ("RPC_TranslateSeedBetweenPoint", 0, 5)]
    for k, (method, x, y) in enumerate(later):
        (guest if k % 2 else host).call(view, method, x, y)
        for c in (host, guest, watcher):
            got = c.expect("call")
            expect(f"{method} at each member", (got["method"], got["args"]),
                   (method, [{"v2": [x, y]}]))

    # What a lying watcher sends is refused by the server, and neither player hears of it.
    watcher.event(11, "forged")
    expect("a watcher's event", watcher.expect("error")["code"], BAD_REQUEST)
    watcher.call(view, "RPC_OnSelectSeed", 5, 5)
    expect("a watcher's call", watcher.expect("error")["code"], BAD_REQUEST)
    host.event(12, "still here")
    for c in (guest, watcher):
        got = c.expect("event", "call")
        expect("the next thing a member hears", (got["t"], got.get("code")), ("event", 12))

    plain = Client(cluster.address(0))
    expect("the plain room's host", plain.create("dee6262", HOSTED_OPTIONS)["t"], "joined")
    other = Client(cluster.address(1))
    got = other.watch("dee6262")
    expect("a watch of a room that allows none", (got["t"], got.get("code")),
           ("join_failed", WATCHING_OFF))


def play_script(cluster, script, nodes, checker, seed=1):
    """brimvale-script runs tests/online/net/SCRIPT, device k on node nodes[k]; the checker
    reads its dumps."""
    work = cluster.work
    servers = [a for i in nodes for a in ("--room-server", cluster.address(i))]
    with open(os.path.join(work, "dumps.txt"), "w") as out, \
            open(os.path.join(work, "script.log"), "w") as err:
        r = subprocess.run([game, "--devices", str(len(nodes)), "--seed", str(seed)] + servers +
                           [os.path.join(HERE, "..", "net", script)],
                           stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=300)
    expect("brimvale-script's status", r.returncode, 0)
    expect("brimvale-script's errors", open(os.path.join(work, "script.log")).read(), "")
    problems.extend(checker.problems(os.path.join(work, "dumps.txt")))


def watchmatch_scenario(cluster):
    """A hosts on node 1, B joins on node 2 and C watches from node 2."""
    play_script(cluster, "watch-match.script", [0, 1, 1], watch_check, seed=4)


def match_scenario(cluster):
    play_script(cluster, "random-match.script", [0, 1], random_match_check)


def cut_connection(node_log, room, actor):
    """Cuts the connection that holds `actor`'s seat in `room` (as the node's log names it) on
    the client's side, as a network fault would: True when it was cut, False when this user
    may not cut connections (ss -K needs the right to)."""
    client = None
    for line in open(node_log, errors="replace"):
        for verb in ("joined", "rejoined"):
            head = f'{verb} "{room}" as {actor} by '
            if head in line:
                client = line.split(head, 1)[1].split()[0]
    if not client or ":" not in client:
        raise Failure(f"no connection of actor {actor} in room {room} in the node's log")
    host, port = client.rsplit(":", 1)
    try:
        r = subprocess.run(["ss", "-K", "src", host, "sport", "=", ":" + port, "dst", host],
                           capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0 and f"{host}:{port}" in r.stdout


def entry_scenario(cluster):
    """Three matches with node 1 as an entry node, and node 1 killed under them."""
    one, two = cluster.address(0), cluster.address(1)
    devices = script_devices.Devices(game, [one, one, one, two, two, one],
                                     os.path.join(cluster.work, "script.log"), count=6)
    board = random_match_check.board
    names = dict(zip("ABCDEF", ["Ada", "Bo", "Cy", "Di", "Ed", "Fay"]))
    try:
        send, dump = devices.send, devices.dump
        send("wait 9")
        for w, name in names.items():
            send(f"@{w} type {name}", f"@{w} press PlayerNameSubmitted")
        send("wait 1", *[f"@{w} press OnlineButtonPressed" for w in names], "wait 1")
        # C and E host; A searches first and opens its room, B finds it.
        send("@A press RandomMatchButtonPressed")
        for w in "CE":
            send(f"@{w} press PrivateMatchButtonPressed", f"@{w} press HostMatchButtonPressed")
        send("wait 2")
        hosted = dump()
        codes = {w: hosted[w]["room"].get("name") for w in "CE"}
        for w, guest in (("C", "D"), ("E", "F")):
            send(f"@{guest} press PrivateMatchButtonPressed",
                 f"@{guest} press JoinMatchButtonPressed", f"@{guest} type {codes[w]}",
                 f"@{guest} press StartJoinMatchButtonPressed")
        send("wait 5", "@B press RandomMatchButtonPressed", "wait 2",
             "@C press StartHostedMatchButtonPressed", "@E press StartHostedMatchButtonPressed",
             "wait 3")
        for first, second in ("AB", "CD", "EF"):
            send(f"@{first} press WhiteSeedButtonPressed", f"@{first} press SubmitSeedType")
        send("wait 1")
        for first, second in ("AB", "CD", "EF"):
            send(f"@{second} press BlackSeedButtonPressed", f"@{second} press SubmitSeedType")
        send("wait 2")
        playing = dump()
        for w in names:
            expect(f"{w}'s screen before the kill", playing[w]["screenState"], "game")
            expect(f"{w}'s room before the kill", playing[w]["room"].get("players"), 2)
        for first, second in ("AB", "CD", "EF"):
            expect(f"{second}'s room", playing[second]["room"].get("name"),
                   playing[first]["room"].get("name"))
        if problems:
            return

        cluster.nodes[0].signal(signal.SIGKILL)
        cluster.nodes[0].p.wait(10)
        # The room service keeps a dropped seat 30 s: whoever is told in 20 s was told by the
        # service that the room is gone, not left to count out the window.
        gone = devices.first_states(lambda d: d["screenState"] != "game", 20, "ABCD")
        for w in "ABCD":
            expect(f"{w}'s screen once node 1 is dead", (gone[w] or {}).get("screenState"),
                   "disconnected")
            expect(f"{w}'s notice", (gone[w] or {}).get("notice"), "Match abandoned")
        lobby = devices.dump_until(lambda d: d["screenState"] == "online", 10, "ABCD")
        for w in "ABCD":
            expect(f"{w}'s screen after the notice", lobby[w]["screenState"], "online")
            expect(f"{w}'s match flag in the lobby",
                   lobby[w]["network"]["multiplayerMatchStarted"], False)
            expect(f"{w}'s matches played", lobby[w]["prefs"].get("matchesPlayed", 0), 0)
            expect(f"{w}'s matches won", lobby[w]["prefs"].get("matchesWon", 0), 0)
        # The match on node 2 never noticed.
        for w in "EF":
            expect(f"{w}'s screen after the kill", lobby[w]["screenState"], "game")
            expect(f"{w}'s connection after the kill", lobby[w].get("connection"), None)
        send("@E seed 1 0", "wait 0.5", "@E seed 3 0", "wait 4")
        moved = dump()
        expect("E's board after its move", board(moved["E"]) != board(playing["E"]), True)
        expect("F's board after E's move", board(moved["F"]), board(moved["E"]))
        expect("F's turn after E's move", moved["F"]["game"]["gameState"], "playerPlaying")
        room = moved["F"]["room"].get("name")
        if cut_connection(cluster.nodes[1].log, room, 2):
            send("wait 1")
            back = devices.dump_until(
                lambda d: d.get("connection") is None and not d["reconnectPanel"] and
                d["room"].get("players") == 2, 20, "EF")
            expect("F's rejoin on node 2 after its connection was cut",
                   f'rejoined "{room}" as 2 by ' in cluster.nodes[1].log_text(), True)
            for w in "EF":
                expect(f"{w}'s connection after F's was cut", back[w].get("connection"), None)
                expect(f"{w}'s reconnect panel after F's was cut", back[w]["reconnectPanel"],
                       False)
        else:
            print("F's connection was not cut: this user may not (ss -K)", file=sys.stderr)
        send("@F seed 0 2", "wait 0.5", "@F seed 2 2", "wait 4")
        moved = dump()
        expect("E's board after F's move", board(moved["E"]), board(moved["F"]))
        expect("E's turn after F's move", moved["E"]["game"]["gameState"], "playerPlaying")
        for w in "EF":
            expect(f"{w}'s matches played", moved[w]["prefs"].get("matchesPlayed", 0), 0)
    finally:
        devices.close()
    expect("brimvale-script's errors", open(os.path.join(cluster.work, "script.log")).read(), "")


def restart_scenario(cluster):
    """A device killed with its entry node, started again with that node as its first address."""
    one, two = cluster.address(0), cluster.address(1)
    board = random_match_check.board

    def start(name, server, run):
        return script_devices.Devices(game, [server], os.path.join(cluster.work, f"{name}.{run}.err"),
                                      count=1, seed=3 + run,
                                      prefs=os.path.join(cluster.work, name + ".json"))

    def both(done, seconds):
        """Half a second at a time until done(state) holds on both devices: the last states."""
        for _ in range(int(seconds * 2)):
            for d in (host, guest):
                d.send("wait 0.5")
            states = host.dump()["A"], guest.dump()["A"]
            if all(done(d) for d in states):
                break
        return states

    host, guest = start("G", two, 0), start("H", one, 0)
    try:
        for d, name in ((host, "Gil"), (guest, "Hal")):
            d.send("wait 9", f"type {name}", "press PlayerNameSubmitted", "wait 1",
                   "press OnlineButtonPressed", "wait 1")
        host.send("press PrivateMatchButtonPressed", "press HostMatchButtonPressed", "wait 2")
        code = host.dump()["A"]["room"].get("name")
        guest.send("wait 2", "press PrivateMatchButtonPressed", "press JoinMatchButtonPressed",
                   f"type {code}", "press StartJoinMatchButtonPressed", "wait 3")
        guest.dump()
        host.send("wait 1", "press StartHostedMatchButtonPressed", "wait 3",
                  "press WhiteSeedButtonPressed", "press SubmitSeedType")
        guest.send("wait 5", "press BlackSeedButtonPressed", "press SubmitSeedType")
        dh, dg = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 15)
        expect("the host's turn at the start", dh["game"]["gameState"], "playerPlaying")
        host.send("seed 1 0", "wait 0.5", "seed 3 0", "wait 3")
        guest.send("wait 3.5")
        dh, dg = both(lambda d: d["game"]["gameState"] == "playerPlaying" or
                      d["game"]["gameState"] == "enemyPlaying", 5)
        expect("the guest's turn before the kill", dg["game"]["gameState"], "playerPlaying")
        expect("the guest's board before the kill", board(dg), board(dh))
        if problems:
            return

        mark = len(cluster.nodes[1].log_text())
        guest.p.kill()
        guest.p.wait(10)
        guest.close()
        cluster.nodes[0].signal(signal.SIGKILL)
        cluster.nodes[0].p.wait(10)
        expect("node 2 noticed the guest gone",
               bool(wait_for(lambda: "dropped from" in cluster.nodes[1].log_text()[mark:], 15)),
               True)
        guest = start("H", one, 1)
        guest.send("wait 9")
        dh, dg = both(lambda d: d["screenState"] == "game" and d.get("connection") is None and
                      not d["opponentPanel"] and not d["reconnectPanel"], 20)
        expect("the guest's screen after its restart", dg["screenState"], "game")
        expect("the guest's connection after its restart", dg.get("connection"), None)
        if not dg["game"]:
            return
        expect("the guest's colour after its restart", dg["game"]["playerSeedType"], "black")
        expect("the guest's board after its restart", board(dg), board(dh))
        expect("the guest's turn after its restart", dg["game"]["gameState"], "playerPlaying")
        expect("the host's panel", dh["opponentPanel"] or dh["reconnectPanel"], False)
        guest.send("seed 0 2", "wait 0.5", "seed 0 4", "wait 3")
        host.send("wait 3.5")
        dh, dg = both(lambda d: d["game"]["gameState"] in ("playerPlaying", "enemyPlaying"), 5)
        expect("the host's board after the guest's move", board(dh), board(dg))
        expect("the host's turn after the guest's move", dh["game"]["gameState"],
               "playerPlaying")
        for w, d in (("host", dh), ("guest", dg)):
            expect(f"the {w}'s matches played", d["prefs"].get("matchesPlayed", 0), 0)
    finally:
        for d in (host, guest):
            d.close()


scenarios = {"random": random_scenario, "code": code_scenario, "ten": ten_scenario,
             "kill": kill_scenario, "redis": redis_scenario, "hoard": hoard_scenario,
             "match": match_scenario, "watch": watch_scenario,
             "watchmatch": watchmatch_scenario, "entry": entry_scenario,
             "restart": restart_scenario}
if scenario not in scenarios:
    raise SystemExit("usage: cluster_net.py BRIMVALE_ROOMS BRIMVALE_SCRIPT " +
                     "|".join(scenarios))

cluster = Cluster(rooms, 3, ["--node-expiry", str(NODE_EXPIRY)])
try:
    scenarios[scenario](cluster)
except Failure as e:
    problems.append(str(e))
finally:
    cluster.stop(keep=True)
    if problems:
        print(cluster.logs(), file=sys.stderr)
    cluster.stop()

for p in problems:
    print(p, file=sys.stderr)
if problems:
    sys.exit(1)
print(f"room service of three nodes, {scenario}: passed")
