#!/usr/bin/env python3
"""Asks two builds of the program the same read-only requests and compares
the replies byte for byte: status, Content-Type and body.

    bench/compare_builds.py OLD_BUILD_DIR NEW_BUILD_DIR [--count N] [--seed S] [--appended MEMBER]

Each build's `ziwei --browser` runs with a data folder of its own (a stand-in
xdg-open keeps browsers shut). The requests are drawn at random, from a fixed
seed, over the chart, time-layer and flying routes with their parameters
(solar and lunar births, leap months, hours across the day, longitudes, time
zones, brightness modes, dates for the layers, broken values that must be
refused), plus the history and cloud status routes and static files. Prints
the count compared and every difference; exits 1 when there is one.
"""
import argparse
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def fetch(port, target):
    req = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
        c.sendall(req)
        data = b""
        while True:
            chunk = c.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = lines[0].split(b" ")[1]
    ctype = b""
    for line in lines[1:]:
        if line.lower().startswith(b"content-type:"):
            ctype = line.split(b":", 1)[1].strip()
    return status, ctype, body


def start(build, tmp, name):
    data = os.path.join(tmp, name)
    os.makedirs(data)
    port = free_port()
    env = dict(os.environ, ZIWEI_DATA_DIR=data, PATH=os.path.join(tmp, "bin") + ":" + os.environ["PATH"])
    proc = subprocess.Popen([os.path.join(build, "ziwei"), "--browser", "--port", str(port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    deadline = time.time() + 15
    while time.time() < deadline:
        try:
            fetch(port, "/api/charts")
            return proc, port
        except OSError:
            time.sleep(0.05)
    proc.kill()
    raise SystemExit(f"{build}: no answer")


def targets(count, seed):
    rnd = random.Random(seed)
    zones = ["", "", "", "Asia/Shanghai", "America/Vancouver", "Europe/London", "Asia/Taipei", "Nowhere/Else"]
    out = ["/api/charts", "/api/categories", "/cloud/status", "/index.html", "/js/main.js", "/css/style.css",
           "/api/chart", "/api/luck?at=2025-06-01", "/api/flying", "/nothing"]
    for _ in range(count):
        q = {}
        lunar = rnd.random() < 0.3
        year = rnd.randint(1900, 2099) if rnd.random() < 0.95 else rnd.choice([1899, 2100, 0, 99999])
        month = rnd.randint(1, 12)
        day = rnd.randint(1, 30 if lunar else 31)
        q["date"] = f"{year}-{month:02d}-{day:02d}" if rnd.random() < 0.97 else rnd.choice(["abc", "1990-02-30", ""])
        q["time"] = f"{rnd.randint(0, 23):02d}:{rnd.randint(0, 59):02d}" if rnd.random() < 0.97 else "25:00"
        q["gender"] = rnd.choice(["male", "female"])
        if lunar:
            q["calendar"] = "lunar"
            if rnd.random() < 0.2:
                q["leap"] = "1"
        if rnd.random() < 0.5:
            q["longitude"] = f"{rnd.uniform(-180, 180):.2f}" if rnd.random() < 0.95 else "x"
        if rnd.random() < 0.3:
            q["tz"] = rnd.choice(zones)
        if rnd.random() < 0.3:
            q["bright"] = rnd.choice(["full", "major", "none"])
        if rnd.random() < 0.2:
            q["name"] = rnd.choice(["张三", "李四", "<b>&amp;</b>"])
        route = rnd.choice(["/api/chart", "/api/chart", "/api/luck", "/api/flying"])
        if route == "/api/luck":
            q["at"] = f"{rnd.randint(1900, 2100)}-{rnd.randint(1, 12):02d}-{rnd.randint(1, 28):02d}"
        q = {k: v for k, v in q.items() if v != ""}
        out.append(route + "?" + urllib.parse.urlencode(q))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=20261215)
    ap.add_argument("--appended", action="append", default=[], metavar="MEMBER",
                    help="a member the new build appends at the end of a JSON object reply on purpose: "
                         "it is cut off before comparing (the rest must still be the same bytes)")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "bin"))
        opener = os.path.join(tmp, "bin", "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        old, old_port = start(args.old, tmp, "old")
        new, new_port = start(args.new, tmp, "new")
        try:
            differ = 0
            all_targets = targets(args.count, args.seed)
            statuses = {}
            for target in all_targets:
                a, b = fetch(old_port, target), fetch(new_port, target)
                for member in args.appended:
                    cut = b[2].rfind(f', "{member}": '.encode())
                    if cut >= 0 and b[2].endswith(b"}"):
                        b = (b[0], b[1], b[2][:cut] + b"}")
                statuses[a[0]] = statuses.get(a[0], 0) + 1
                if a != b:
                    differ += 1
                    if differ <= 10:
                        print(f"DIFFERS {target}\n  old {a[0]} {a[1]} {a[2][:200]!r}\n  new {b[0]} {b[1]} {b[2][:200]!r}")
            summary = ", ".join(f"{k.decode()}: {v}" for k, v in sorted(statuses.items()))
            print(f"{len(all_targets)} requests compared ({summary}); {differ} differ")
            return 1 if differ else 0
        finally:
            for p in (old, new):
                p.send_signal(signal.SIGINT)
                p.wait()


if __name__ == "__main__":
    sys.exit(main())
