#!/usr/bin/env python3
"""Debian's prometheus scrapes a real brimvale-rooms node's admin address while two raw clients
play in a room on it (and one asks for a room that does not exist), and is then asked, through
its own query API, for every figure the node exports: each must be there with the value that
what the clients did gives it.

Everything runs on free ports of 127.0.0.1 and in a scratch folder, and is stopped and removed
at the end. Exits 77 (skipped) when prometheus is not installed.

Usage: prometheus_scrape.py BRIMVALE_ROOMS
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # the source tree stays as it was checked out
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "online", "cluster"))
from cluster import HOSTED_OPTIONS, Client, Failure, Process, free_port, wait_for  # noqa: E402

PROMETHEUS = shutil.which("prometheus") or "/usr/bin/prometheus"

# Every figure the node exports, as Prometheus stores it.
FIGURES = [
    "brimvale_connections", "brimvale_connections_accepted_total",
    "brimvale_connections_refused_total", "brimvale_rooms", "brimvale_events_relayed_total",
    "brimvale_bytes_total", "brimvale_refusals_total", "brimvale_send_queues_dropped_total",
    "brimvale_join_seconds_bucket", "brimvale_join_seconds_sum", "brimvale_join_seconds_count",
    "brimvale_redis_up", "brimvale_redis_round_trips_total", "brimvale_redis_errors_total",
    "brimvale_redis_round_trip_seconds_bucket", "brimvale_draining",
]


def main():
    rooms = sys.argv[1]
    if not os.access(PROMETHEUS, os.X_OK):
        print("skipped: prometheus is missing (scripts/setup installs it)")
        return 77
    scratch = tempfile.mkdtemp(prefix="bv-prometheus-25-")
    started = []
    problems = []
    try:
        node = Process("node", [rooms, "--host", "127.0.0.1", "--port", "0",
                                "--admin-address", "127.0.0.1:0"],
                       os.path.join(scratch, "node.log"))
        started.append(node)
        if not node.wait_line("admin address"):
            raise Failure("the node did not start:\n" + node.log_text())
        log = node.log_text()
        port = int(re.search(r"listening on ws://127\.0\.0\.1:(\d+)", log).group(1))
        admin = re.search(r"admin address http://(127\.0\.0\.1:\d+)/", log).group(1)

        web = f"127.0.0.1:{free_port()}"
        config = os.path.join(scratch, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "scrape_configs:\n  - job_name: brimvale\n"
                    f"    static_configs:\n      - targets: ['{admin}']\n")
        prom = Process("prometheus", [PROMETHEUS, f"--config.file={config}",
                                      f"--storage.tsdb.path={os.path.join(scratch, 'data')}",
                                      f"--web.listen-address={web}"],
                       os.path.join(scratch, "prometheus.log"))
        started.append(prom)
        if not prom.wait_line("Server is ready to receive web requests", 60):
            raise Failure("prometheus did not start:\n" + prom.log_text()[-2000:])

        host = Client(f"ws://127.0.0.1:{port}")
        if host.create("prom1234", HOSTED_OPTIONS)["t"] != "joined":
            raise Failure("the host's create failed")
        guest = Client(f"ws://127.0.0.1:{port}")
        if guest.join("prom1234")["t"] != "joined":
            raise Failure("the guest's join failed")
        stranger = Client(f"ws://127.0.0.1:{port}")
        if stranger.join("nobody99").get("code") != 1:
            raise Failure("a join of a room nobody has did not fail with code 1")
        for i in range(5):
            host.event(11, f"move {i}")
            guest.expect_event(11)

        def query(expr):
            url = f"http://{web}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
            try:
                with urllib.request.urlopen(url, timeout=5) as r:
                    answer = json.load(r)
            except OSError:
                return None
            if answer.get("status") != "success" or not answer["data"]["result"]:
                return None
            return answer["data"]["result"]

        def value(expr):
            result = query(expr)
            return float(result[0]["value"][1]) if result else None

        # The scrape after the clients' last move holds all of it.
        wanted = {
            'up{job="brimvale"}': 1,
            "brimvale_rooms": 1,
            'brimvale_connections{state="open"}': 3,
            "brimvale_events_relayed_total": 5,
            'brimvale_refusals_total{code="1"}': 1,
            "brimvale_join_seconds_count": 3,
            "brimvale_draining": 0,
        }
        wait_for(lambda: all(value(e) == v for e, v in wanted.items()), 30, step=0.5)
        for expr, want in wanted.items():
            got = value(expr)
            if got != want:
                problems.append(f"{expr}: expected {want}, got {got}")
        for name in FIGURES:
            if not query(name):
                problems.append(f"{name}: not among what prometheus scraped")
        ratio = value("brimvale_join_seconds_sum / brimvale_join_seconds_count")
        if ratio is None or not 0 <= ratio < 5:
            problems.append(f"mean join seconds: expected under 5, got {ratio}")
        for c in (host, guest, stranger):
            c.close()
    except Failure as e:
        problems.append(str(e))
    finally:
        for p in reversed(started):
            p.stop()
        if problems:
            for p in started:
                print(f"--- {p.name} log (end) ---\n{p.log_text()[-3000:]}")
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print("prometheus scraped every figure with the values the clients gave them")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
