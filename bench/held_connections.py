#!/usr/bin/env python3
"""How long the owner waits for GET /api/chart while connections are held.

Starts `BUILD/ziwei --browser --port P` with a temporary data folder (a
stand-in xdg-open keeps any browser away), then for each scenario opens the
held connections, times one normal request, and closes them again:

  own      IDLE idle + SLOW slowloris (half a head) connections of this user
  nobody   OTHER idle connections of the user `nobody` (root only: a child
           process drops to uid 65534 and holds them)

Usage: bench/held_connections.py BUILD_DIR [--idle 1000] [--slow 300]
                                 [--other 600] [--runs 3]
Python 3 standard library only.
"""
import argparse
import os
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

QUERY = "/api/chart?date=1990-05-17&time=08:30"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def timed_get(port, limit=60.0):
    """Seconds until the whole reply of one GET came, and its status line."""
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        s.sendall(f"GET {QUERY} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return time.monotonic() - start, data.split(b"\r\n", 1)[0].decode(errors="replace")


def hold(port, idle, slow):
    socks = []
    for k in range(idle + slow):
        s = socket.create_connection(("127.0.0.1", port))
        if k >= idle:
            s.sendall(f"GET /api/chart HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Slow: a".encode())
        socks.append(s)
    return socks


def own_scenario(port, idle, slow):
    socks = hold(port, idle, slow)
    time.sleep(0.3)
    try:
        return timed_get(port)
    finally:
        for s in socks:
            s.close()


def nobody_scenario(port, count):
    """A child that is `nobody` holds `count` idle connections meanwhile."""
    ready_r, ready_w = os.pipe()
    done_r, done_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(ready_r)
        os.close(done_w)
        try:
            os.setgid(65534)
            os.setuid(65534)
            socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
        except OSError:
            os._exit(1)
        os.write(ready_w, b"r")
        os.read(done_r, 1)
        for s in socks:
            s.close()
        os._exit(0)
    os.close(ready_w)
    os.close(done_r)
    try:
        if os.read(ready_r, 1) != b"r":
            return None
        time.sleep(0.3)
        return timed_get(port)
    finally:
        os.write(done_w, b"d")
        os.waitpid(pid, 0)
        os.close(ready_r)
        os.close(done_w)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--idle", type=int, default=1000)
    ap.add_argument("--slow", type=int, default=300)
    ap.add_argument("--other", type=int, default=600)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    ziwei = os.path.join(os.path.abspath(args.build), "ziwei")
    tmp = tempfile.mkdtemp(prefix="ziwei-held-")
    os.makedirs(os.path.join(tmp, "bin"))
    opener = os.path.join(tmp, "bin", "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(opener, 0o755)
    env = dict(os.environ, PATH=f"{tmp}/bin:{os.environ['PATH']}", ZIWEI_DATA_DIR=os.path.join(tmp, "data"))
    port = free_port()
    server = subprocess.Popen([ziwei, "--browser", "--port", str(port)], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for_port(port):
            sys.exit("held_connections: the server did not start")
        print(f"baseline: {timed_get(port)[0] * 1000:.0f} ms")
        times = []
        for _ in range(args.runs):
            took, status = own_scenario(port, args.idle, args.slow)
            times.append(took)
            print(f"own: {args.idle} idle + {args.slow} slowloris held: {took * 1000:.0f} ms ({status})")
            time.sleep(11)  # every held connection has met its deadline
        print(f"own median: {statistics.median(times) * 1000:.0f} ms")
        if os.geteuid() == 0 and args.other > 0:
            times = []
            for _ in range(args.runs):
                got = nobody_scenario(port, args.other)
                if got is None:
                    print("nobody: cannot connect as nobody")
                    break
                times.append(got[0])
                print(f"nobody: {args.other} idle of another user held: {got[0] * 1000:.0f} ms ({got[1]})")
                time.sleep(11)
            if times:
                print(f"nobody median: {statistics.median(times) * 1000:.0f} ms")
    finally:
        server.send_signal(signal.SIGINT)
        try:
            server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
