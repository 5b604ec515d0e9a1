#!/bin/sh
# `ziwei-cast --batch` over generated lines (called by `make bench`): lines per
# second, microseconds of CPU per chart (user + system, over every thread)
# and peak resident memory, at --jobs 1 and at one thread per processor.
# Median of 3 runs; the output goes to /dev/null, so the disk costs nothing.
# Usage: bench/batch_bench.sh BUILD_DIR [LINES]   (LINES: 200000 unless given)
set -eu

BUILD=$(cd "${1:-build}" && pwd)
LINES=${2:-200000}
CAST="$BUILD/ziwei-cast"
[ -x "$CAST" ] || { echo "batch_bench.sh: build $BUILD first" >&2; exit 1; }
HERE=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

python3 "$HERE/batch_lines.py" "$LINES" > "$TMP/lines.jsonl"
python3 - "$CAST" "$TMP/lines.jsonl" "$LINES" "$(nproc)" <<'PY'
import os, statistics, sys, time

exe, data, lines, cores = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def hwm(pid):
    """The process's peak resident size so far in KB (VmHWM), or 0."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def run(jobs):
    # The peak is read from the running program itself (a forked child's
    # ru_maxrss would count this interpreter too); it is still rising only
    # in the first moments, so sampling finds it.
    with open(data, "rb") as f, open(os.devnull, "wb") as out:
        t0 = time.perf_counter()
        pid = os.posix_spawn(exe, [exe, "--batch", "--jobs", str(jobs)], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, f.fileno(), 0),
                                           (os.POSIX_SPAWN_DUP2, out.fileno(), 1)])
        peak = 0
        while True:
            done, status, usage = os.wait4(pid, os.WNOHANG)
            if done:
                break
            peak = max(peak, hwm(pid))
            time.sleep(0.02)
        wall = time.perf_counter() - t0
    assert os.waitstatus_to_exitcode(status) == 0, status
    return wall, usage.ru_utime + usage.ru_stime, peak

print(f"== ziwei-cast --batch, {lines} generated lines (median of 3, output to /dev/null)")
for jobs in sorted({1, cores}):
    runs = [run(jobs) for _ in range(3)]
    wall = statistics.median(r[0] for r in runs)
    cpu = statistics.median(r[1] for r in runs)
    rss = max(r[2] for r in runs)
    print(f"--jobs {jobs}: {lines / wall:,.0f} lines/s, {cpu / lines * 1e6:.2f} us CPU per chart, "
          f"peak RSS {rss / 1024:.1f} MB")
PY
