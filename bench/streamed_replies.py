#!/usr/bin/env python3
"""Clients that never read their large replies, against a large history.

Fills a temporary data folder with RECORDS saved charts (one
`ziwei history import` of a generated backup file), starts
`BUILD/ziwei --browser --port P` on it (a stand-in xdg-open keeps any browser
away), then opens CLIENTS connections that each ask for the history export
or the whole list (`/api/charts?limit=-1`, every other one) and never read a
byte. Meanwhile it times GET /api/chart every half second and reads the
program's resident size (VmRSS, and VmHWM, its peak) from /proc.

Usage: bench/streamed_replies.py BUILD_DIR [--records 60000] [--clients 300]
                                 [--seconds 15] [--keep DIR]
Python 3 standard library only.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

QUERY = "/api/chart?date=1990-05-17&time=08:30"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def backup_file(path, count):
    """A backup of `count` different births, as the program's own export lays them out."""
    with open(path, "w", encoding="utf-8") as out:
        out.write('{"format": "ziwei-history", "version": 1, "exported_at": "2026-01-01 00:00:00", '
                  f'"count": {count}, "records": [')
        for k in range(count):
            year = 1930 + k % 90
            month = 1 + (k // 90) % 12
            day = 1 + (k // 1080) % 28
            params = {"date": f"{year:04d}-{month:02d}-{day:02d}", "time": f"{k % 24:02d}:{(k * 7) % 60:02d}",
                      "gender": "female" if k % 2 else "male", "name": f"记录{k}"}
            record = {"name": params["name"], "category": ["", "家人", "朋友", "同事"][k % 4],
                      "note": "备注" if k % 10 == 0 else "", "params": params,
                      "created_at": "2026-01-01 00:00:00", "updated_at": "2026-01-01 00:00:00",
                      "client_id": f"{k:032x}", "signature": "", "document": ""}
            out.write((", " if k else "") + json.dumps(record, ensure_ascii=False))
        out.write("]}\n")


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def timed_get(port, limit=30.0):
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
            s.sendall(f"GET {QUERY} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return time.monotonic() - start, "no answer"
    return time.monotonic() - start, data.split(b"\r\n", 1)[0].decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--records", type=int, default=60000)
    ap.add_argument("--clients", type=int, default=300)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--keep", help="a data folder to reuse (filled on first use)")
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="ziwei-streamed-")
    try:
        bindir = os.path.join(tmp, "bin")
        os.makedirs(bindir)
        with open(os.path.join(bindir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
        data = args.keep or os.path.join(tmp, "data")
        os.makedirs(data, exist_ok=True)
        env = dict(os.environ, ZIWEI_DATA_DIR=data, PATH=bindir + ":" + os.environ["PATH"])
        if not os.path.exists(os.path.join(data, "charts.db")):
            start = time.monotonic()
            backup = os.path.join(tmp, "backup.json")
            backup_file(backup, args.records)
            subprocess.run([os.path.join(args.build, "ziwei"), "history", "import", backup], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            print(f"history of {args.records} records made in {time.monotonic() - start:.1f} s")
        port = free_port()
        proc = subprocess.Popen([os.path.join(args.build, "ziwei"), "--browser", "--port", str(port)], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.1)
            took, line = timed_get(port)
            print(f"before: /api/chart {took * 1000:.1f} ms ({line}), RSS {status(proc.pid)['VmRSS']}")
            socks = []
            for k in range(args.clients):
                target = "/api/history/export" if k % 2 == 0 else "/api/charts?limit=-1"
                s = socket.create_connection(("127.0.0.1", port))
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
                socks.append(s)
            worst = 0.0
            end = time.monotonic() + args.seconds
            while time.monotonic() < end:
                took, line = timed_get(port)
                worst = max(worst, took)
                st = status(proc.pid)
                print(f"  /api/chart {took * 1000:7.1f} ms ({line}), RSS {st['VmRSS']}, threads {st['Threads']}")
                time.sleep(0.5)
            st = status(proc.pid)
            print(f"with {args.clients} non-reading clients: worst /api/chart {worst * 1000:.1f} ms, "
                  f"RSS {st['VmRSS']}, peak {st['VmHWM']}")
            for s in socks:
                s.close()
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
