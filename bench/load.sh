#!/bin/sh
# Load and start-up figures of the real programs (called by `make bench`):
#   - time from starting `ziwei --browser` to its first answered request (median of 15)
#   - "/api/chart" throughput under wrk -t2 -c16 -d10s
#   - the server's resident memory before and after 100,000 chart requests
#   - a burst of 200 connections at once: the slowest connect
#   - 300 clients trickling a byte a second: served meanwhile, and cut off at the deadline
#   - `ziwei-cast --batch` time per chart, JSON output included (20,000 charts)
# Usage: bench/load.sh BUILD_DIR
set -eu

BUILD=$(cd "${1:-build}" && pwd)
ZIWEI="$BUILD/ziwei"
CAST="$BUILD/ziwei-cast"
[ -x "$ZIWEI" ] && [ -x "$CAST" ] || { echo "load.sh: build $BUILD first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "load.sh: wrk is missing (scripts/bootstrap installs it)" >&2; exit 1; }

TMP=$(mktemp -d)
PID=""
cleanup() {
    [ -n "$PID" ] && kill -INT "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
    rm -rf "$TMP"
}
trap cleanup EXIT INT TERM

# Never open a real browser: a stand-in xdg-open that does nothing.
mkdir -p "$TMP/bin" "$TMP/data"
printf '#!/bin/sh\nexit 0\n' > "$TMP/bin/xdg-open"
chmod +x "$TMP/bin/xdg-open"
export PATH="$TMP/bin:$PATH" ZIWEI_DATA_DIR="$TMP/data"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

echo "== start-up: ziwei --browser to first answered request"
python3 - "$ZIWEI" <<'PY'
import os, signal, socket, statistics, subprocess, sys, time

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def first_answer(exe):
    port = free_port()
    req = f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    t0 = time.perf_counter()
    proc = subprocess.Popen([exe, "--browser", "--port", str(port)], stdout=subprocess.DEVNULL)
    try:
        while time.perf_counter() - t0 < 10:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1) as c:
                    c.sendall(req)
                    if c.recv(16).startswith(b"HTTP/1.1 200"):
                        return (time.perf_counter() - t0) * 1000
            except OSError:
                pass
        raise SystemExit("no answer within 10 s")
    finally:
        proc.send_signal(signal.SIGINT)
        proc.wait()

runs = sorted(first_answer(sys.argv[1]) for _ in range(15))
print(f"first answer: median {statistics.median(runs):.1f} ms (min {runs[0]:.1f}, max {runs[-1]:.1f}, 15 runs)")
PY

PORT=$(free_port)
"$ZIWEI" --browser --port "$PORT" >/dev/null &
PID=$!
python3 - "$PORT" <<'PY'
import socket, sys, time
port = int(sys.argv[1]); t0 = time.time()
while time.time() - t0 < 10:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close(); break
    except OSError:
        time.sleep(0.01)
PY
URL="http://127.0.0.1:$PORT/api/chart?date=1990-8-16&time=8:30&gender=female"
rss() { awk '/^VmRSS/ {print $2 " " $3}' "/proc/$PID/status"; }
requests_of() { awk '/requests in/ {print $1}'; }

wrk -t2 -c16 -d1s "$URL" >/dev/null   # warm-up
RSS_BEFORE=$(rss)

echo "== /api/chart under wrk -t2 -c16 -d10s"
OUT=$(wrk -t2 -c16 -d10s "$URL")
echo "$OUT" | grep -E "Requests/sec|requests in|Latency|Socket errors|Non-2xx" || true
TOTAL=$(echo "$OUT" | requests_of)
while [ "$TOTAL" -lt 100000 ]; do
    MORE=$(wrk -t2 -c16 -d5s "$URL" | requests_of)
    TOTAL=$((TOTAL + MORE))
done
echo "== resident memory of the server: before $RSS_BEFORE, after $TOTAL more requests $(rss)"

echo "== a burst of 200 connections at once (each: connect, one request, close)"
python3 - "$PORT" <<'PY'
import socket, statistics, sys, threading, time
port = int(sys.argv[1]); times = []; lock = threading.Lock()
def one():
    t0 = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    t1 = time.perf_counter()
    s.sendall(f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    while s.recv(65536): pass
    s.close()
    with lock: times.append((t1 - t0) * 1000)
threads = [threading.Thread(target=one) for _ in range(200)]
for t in threads: t.start()
for t in threads: t.join()
times.sort()
print(f"connect: median {statistics.median(times):.2f} ms, slowest {times[-1]:.2f} ms, "
      f"{sum(t > 100 for t in times)} of {len(times)} slower than 100 ms")
PY

echo "== clients sending their request a byte a second (256 are served at once, each for at most 10 s)"
python3 - "$PORT" "$PID" <<'PY'
import os, socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
threads = lambda: len(os.listdir(f"/proc/{pid}/task"))
request = f"GET /api/chart HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Slow: {'a' * 40}\r\n\r\n".encode()

def run(count):
    before = threads()
    slow = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(count)]
    t0 = time.perf_counter(); sent = 0; served = None; peak = 0
    while time.perf_counter() - t0 < 13:
        for s in slow:
            if sent < len(request):
                try: s.send(request[sent:sent + 1])
                except OSError: pass
        sent += 1
        peak = max(peak, threads())
        if served is None and time.perf_counter() - t0 > 2:
            t = time.perf_counter()
            with socket.create_connection(("127.0.0.1", port), timeout=15) as c:
                c.sendall(f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
                while c.recv(65536): pass
            served = (time.perf_counter() - t) * 1000
        time.sleep(1)
    cut = 0
    for s in slow:
        s.setblocking(False)
        try: cut += s.recv(64).startswith(b"HTTP/1.1 408")
        except OSError: pass
        s.close()
    time.sleep(0.5)
    print(f"{count} slow clients: a normal request meanwhile {served:.1f} ms; server threads {before} before, "
          f"at most {peak}, {threads()} after; {cut} answered 408 within 13 s")

run(200)
run(300)
PY

kill -INT "$PID"
wait "$PID" && echo "server ended with status 0 on SIGINT"
PID=""

echo "== ziwei-cast --batch, 20000 charts"
python3 - > "$TMP/batch.jsonl" <<'PY'
import json
for i in range(20000):
    y, m, d = 1930 + (i * 7) % 90, 1 + i % 12, 1 + (i * 5) % 28
    p = {"date": f"{y}-{m}-{d}", "time": f"{i % 24}:{(i * 13) % 60}",
         "gender": "female" if i % 2 else "male", "longitude": 90 + i % 40}
    if i % 5 == 0:
        p["calendar"] = "lunar"
    print(json.dumps(p, ensure_ascii=False))
PY
python3 - "$CAST" "$TMP/batch.jsonl" <<'PY'
import os, statistics, subprocess, sys, time
exe, data = sys.argv[1], sys.argv[2]
runs = []
for _ in range(5):
    # Written to /dev/null: the program's own cost, not the disk's.
    with open(data, "rb") as f, open(os.devnull, "wb") as out:
        t0 = time.perf_counter()
        subprocess.run([exe, "--batch"], stdin=f, stdout=out, check=True)
        runs.append((time.perf_counter() - t0) / 20000 * 1e6)
with open(data, "rb") as f:
    lines = subprocess.run([exe, "--batch"], stdin=f, capture_output=True, check=True).stdout.count(b"\n")
assert lines == 20000, lines
print(f"per chart: median {statistics.median(runs):.1f} us (5 runs of 20000, output to /dev/null, process start included)")
PY
