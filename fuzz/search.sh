#!/bin/sh
# A short bounded search by one fuzz target: its seeds are read, what it finds
# goes to a folder of its own (never into the seeds in the tree), and a crash
# leaves its input beside that folder.
# usage: search.sh FUZZER SEEDS DICT SECONDS
set -eu
fuzzer=$1 seeds=$2 dict=$3 seconds=$4
work=$(dirname "$fuzzer")/found/$(basename "$fuzzer")
mkdir -p "$work"
exec "$fuzzer" -dict="$dict" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work-" "$work" "$seeds"
