#!/usr/bin/env python3
"""How the cloud relay of the real program holds up against a hostile service.

Starts `ziwei --browser` from a build folder (with its own data folder and a
stand-in xdg-open, so no browser opens) wired through cloud.ini to a fake
service run here, and reports, from /proc/<pid>/status of the program:

  1. POST /cloud/login against a service that drips its reply a byte at a
     time: how long it takes (time-out 3 s);
  2. 260 concurrent GET /cloud/captcha against the dripping service: threads
     and resident memory of the program during and after, and how the calls
     were answered;
  3. eight concurrent captcha calls whose replies are 50 MB (with a
     Content-Length, then without): resident memory before and after.

Usage: bench/cloud_probe.py [build folder, default build]
Standard library only.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from concurrent.futures import ThreadPoolExecutor

TIMEOUT = 3
DRIP_PAUSE = 0.2
FIFTY_MB = 50 << 20


class FakeService:
    """Answers every request with `mode`: 'drip' (a login reply a byte each
    DRIP_PAUSE), 'huge-length' / 'huge-close' (50 MB, with or without a
    Content-Length) or 'captcha' (a small proper reply)."""

    def __init__(self):
        self.mode = "drip"
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1024)
        self.port = self.sock.getsockname()[1]
        self.stopping = False
        self.connections = 0
        self.open = 0
        self.most_open = 0
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                self.open += 1
                self.most_open = max(self.most_open, self.open)
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            mode = self.mode
            if mode == "captcha":
                body = b'{"code": 200, "uuid": "u", "img": "iVBOR"}'
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                             b"Connection: close\r\n\r\n%s" % (len(body), body))
            elif mode == "drip":
                body = b'{"code": 200, "msg": "ok", "data": {"token": "t-1", "note": "' + b"n" * 300 + b'"}}'
                reply = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                         % (len(body), body))
                for i in range(len(reply)):
                    if self.stopping:
                        return
                    conn.sendall(reply[i:i + 1])
                    time.sleep(DRIP_PAUSE)
            else:
                head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                head += b"Content-Length: %d\r\n\r\n" % FIFTY_MB if mode == "huge-length" else b"Connection: close\r\n\r\n"
                conn.sendall(head)
                block = b"x" * (64 << 10)
                for _ in range(FIFTY_MB // len(block)):
                    conn.sendall(block)
        except OSError:
            pass
        finally:
            with self.lock:
                self.open -= 1
            conn.close()

    def stop(self):
        self.stopping = True
        self.sock.close()


def status_of(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "Threads"):
                out[key] = int(value.split()[0])
    return out


def mb(kib):
    return f"{kib / 1024:.1f} MB"


def call(port, method, path, body=None):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method,
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=120) as res:
            return json.loads(res.read())
    except Exception as e:  # noqa: BLE001 - the probe reports whatever happened
        return {"error": str(e)}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    program = os.path.abspath(os.path.join(build, "ziwei"))
    service = FakeService()
    work = tempfile.mkdtemp(prefix="ziwei-cloud-probe-")
    data = os.path.join(work, "data")
    os.makedirs(data)
    with open(os.path.join(data, "cloud.ini"), "w") as f:
        f.write(f"[server]\nbase = http://127.0.0.1:{service.port}\ntimeout = {TIMEOUT}\n")
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
    env = dict(os.environ, ZIWEI_DATA_DIR=data, PATH=bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "ZIWEI_DEV", "ZIWEI_ENV", "ZIWEI_BASE"):
        env.pop(name, None)
    port = free_port()
    app = subprocess.Popen([program, "--browser", "--port", str(port)], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
                break
            except OSError:
                time.sleep(0.05)
        service.mode = "captcha"
        call(port, "GET", "/cloud/captcha")  # everything a relay call needs is loaded
        idle = status_of(app.pid)
        print(f"program pid {app.pid}, idle: threads {idle['Threads']}, RSS {mb(idle['VmRSS'])}")

        # 1. one login against a dripping service
        service.mode = "drip"
        start = time.monotonic()
        reply = call(port, "POST", "/cloud/login", {"username": "a", "password": "p", "code": "c", "uuid": "u"})
        print(f"login against a dripping service (timeout={TIMEOUT}): {time.monotonic() - start:.2f} s -> {reply}")

        # 2. 260 concurrent dripping captcha calls
        service.connections = 0
        service.most_open = 0
        calls = 260
        peak = {"Threads": 0, "VmRSS": 0}
        done = threading.Event()

        def sample():
            while not done.is_set():
                try:
                    now = status_of(app.pid)
                except OSError:
                    return
                for k in peak:
                    peak[k] = max(peak[k], now[k])
                time.sleep(0.05)

        sampler = threading.Thread(target=sample)
        sampler.start()
        start = time.monotonic()
        with ThreadPoolExecutor(max_workers=calls) as pool:
            replies = list(pool.map(lambda _: call(port, "GET", "/cloud/captcha"), range(calls)))
        took = time.monotonic() - start
        done.set()
        sampler.join()
        kinds = {}
        for r in replies:
            key = r.get("msg") or r.get("error") or json.dumps(r, ensure_ascii=False)
            kinds[key] = kinds.get(key, 0) + 1
        time.sleep(1)
        after = status_of(app.pid)
        print(f"{calls} concurrent dripping captcha calls: all answered in {took:.2f} s; "
              f"peak threads {peak['Threads']}, peak RSS {mb(peak['VmRSS'])}; "
              f"after: threads {after['Threads']}, RSS {mb(after['VmRSS'])}; "
              f"connections reaching the service {service.connections} (most at once {service.most_open})")
        for k, n in kinds.items():
            print(f"    {n} x {k}")

        # 3. eight 50 MB replies at once, with and without a length
        for mode in ("huge-length", "huge-close"):
            service.mode = mode
            before = status_of(app.pid)
            start = time.monotonic()
            with ThreadPoolExecutor(max_workers=8) as pool:
                replies = list(pool.map(lambda _: call(port, "GET", "/cloud/captcha"), range(8)))
            took = time.monotonic() - start
            time.sleep(1)
            after = status_of(app.pid)
            msgs = sorted({r.get("msg") or r.get("error", "?") for r in replies})
            print(f"eight 50 MB replies ({mode}): {took:.2f} s, RSS before {mb(before['VmRSS'])}, "
                  f"after {mb(after['VmRSS'])}, answers {msgs}")
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
        service.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
