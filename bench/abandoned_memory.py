#!/usr/bin/env python3
"""What the program keeps in memory of requests nobody finishes or repeats.

Starts `BUILD/ziwei --browser --port P` with a temporary data folder (a
stand-in xdg-open keeps any browser away) and reports its resident size
(VmRSS) and CPU time around three loads:

  upload    an import upload begun and sent MIB MiB in parts of 1 MB, never
            finished (the parts wait in a file of the data folder, whose size
            is shown too)
  convert   CONVERT requests to /api/convert, each with texts never seen
            before (long runs are converted, not remembered)
  settings  one PUT /api/settings body of 50,000 members (refused unbuilt)

Usage: bench/abandoned_memory.py BUILD_DIR [--mib 1024] [--convert 5000]
Python 3 standard library only.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--mib", type=int, default=1024)
    ap.add_argument("--convert", type=int, default=5000)
    args = ap.parse_args()

    data = tempfile.mkdtemp(prefix="ziwei-bench-data-")
    bindir = tempfile.mkdtemp(prefix="ziwei-bench-bin-")
    with open(os.path.join(bindir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    env = dict(os.environ, ZIWEI_DATA_DIR=data, PATH=bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.Popen([os.path.join(args.build, "ziwei"), "--browser", "--port", str(port)], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def request(method, target, body=b"", kind="text/plain"):
        for _ in range(200):
            try:
                c = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.05)
        head = (f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: {kind}\r\n"
                f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
        c.sendall(head + body)
        out = b""
        while True:
            d = c.recv(65536)
            if not d:
                break
            out += d
        c.close()
        return out.split(b"\r\n\r\n", 1)[-1]

    def rss_mb():
        with open(f"/proc/{proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def cpu_s():
        fields = open(f"/proc/{proc.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    try:
        request("GET", "/api/settings")
        print(f"start: {rss_mb():.1f} MB resident")

        key = json.loads(request("POST", "/api/history/import/begin"))["upload"]
        part = b"x" * (1000 * 1000)
        for _ in range(args.mib * (1 << 20) // len(part)):
            request("POST", "/api/history/import/part?upload=" + key, part)
        waiting = sum(os.path.getsize(os.path.join(data, n)) for n in os.listdir(data) if n.startswith("import-upload-"))
        print(f"upload: {args.mib} MiB sent, never finished: {rss_mb():.1f} MB resident, {waiting / 1e6:.0f} MB waiting on disk")

        digits = "〇一二三四五六七八九"
        for i in range(args.convert):
            tag = "".join(digits[int(d)] for d in str(i))
            texts = ["头发" * 2000 + tag + str(k) for k in range(4)]
            request("POST", "/api/convert", json.dumps({"to": "zh-Hant", "texts": texts}, ensure_ascii=False).encode(),
                    "application/json")
        print(f"convert: {args.convert} requests of new text: {rss_mb():.1f} MB resident")

        body = ("{" + ", ".join(f'"k{i}": null' for i in range(50000)) + "}").encode()
        before = cpu_s()
        request("PUT", "/api/settings", body, "application/json")
        print(f"settings: a body of 50,000 members: {cpu_s() - before:.2f} s of CPU")
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(data, ignore_errors=True)
        shutil.rmtree(bindir, ignore_errors=True)


if __name__ == "__main__":
    main()
