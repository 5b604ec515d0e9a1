#!/bin/sh
# Compares the outputs of two builds' `ziwei-cast` byte for byte: standard
# output, standard error and exit status of the batch (generated lines, plain
# and mixed, at --jobs 1, 2 and 4, and a write to a full disk) and of the
# single-chart modes (text, json, --at, --flying, --extras, --layer, rules,
# zones, double hours, refused values).
# Usage: bench/compare_cast.sh OLD_BUILD_DIR NEW_BUILD_DIR [LINES]   (LINES: 105804)
# Prints one line per comparison; exits 1 when any differs.
set -u
OLD=$(cd "$1" && pwd)
NEW=$(cd "$2" && pwd)
LINES=${3:-105804}
HERE=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
python3 "$HERE/batch_lines.py" "$LINES" > "$TMP/plain.jsonl"
python3 "$HERE/batch_lines.py" "$LINES" --mixed > "$TMP/mixed.jsonl"
printf '{"date":"1990-06-04","time":"04:55"}\r\n\n{"date": "1990-06-04"}' > "$TMP/tail.jsonl"
fail=0

# compare NAME INPUT ARGS…: both builds with the same arguments and input.
compare() {
    name=$1 input=$2
    shift 2
    "$OLD/ziwei-cast" "$@" < "$input" > "$TMP/old.out" 2> "$TMP/old.err"; old=$?
    "$NEW/ziwei-cast" "$@" < "$input" > "$TMP/new.out" 2> "$TMP/new.err"; new=$?
    if [ "$old" != "$new" ] || ! cmp -s "$TMP/old.out" "$TMP/new.out" || ! cmp -s "$TMP/old.err" "$TMP/new.err"; then
        echo "DIFFERS  $name (exit $old / $new)"
        fail=1
    else
        echo "same     $name ($(wc -c < "$TMP/new.out") bytes, exit $new)"
    fi
}

for f in plain mixed tail; do
    for jobs in 1 2 4; do compare "--batch $f --jobs $jobs" "$TMP/$f.jsonl" --batch --jobs "$jobs" --no-progress; done
done
for jobs in 1 2; do
    "$OLD/ziwei-cast" --batch --jobs "$jobs" < "$TMP/tail.jsonl" > /dev/full 2> "$TMP/old.err"; old=$?
    "$NEW/ziwei-cast" --batch --jobs "$jobs" < "$TMP/tail.jsonl" > /dev/full 2> "$TMP/new.err"; new=$?
    if [ "$old" != "$new" ] || ! cmp -s "$TMP/old.err" "$TMP/new.err"; then
        echo "DIFFERS  --batch --jobs $jobs > /dev/full (exit $old / $new)"
        fail=1
    else
        echo "same     --batch --jobs $jobs > /dev/full (exit $new)"
    fi
done

BIRTH="--date 1990-06-04 --time 04:55 --gender female --name 张三"
while IFS= read -r extra; do
    # shellcheck disable=SC2086  # the words of a case are its arguments
    compare "$BIRTH $extra" /dev/null $BIRTH $extra
done <<'CASES'

--format json
--lang zh-Hant
--at 2025-06-01
--at 2025-06-01T10:30 --format json
--flying
--flying --format json
--extras
--extras --format json
--extras --at 2025-06-01
--extras --at 2025-06-01 --format json
--layer decade --at 2025-06-01
--layer year --at 2025-06-01 --lang zh-Hant
--tz America/Vancouver
--sihua zhongzhou --year-boundary lichun --format json
--leap-rule split --solar-date true_solar --midnight-rule zi_chu --format json
--bright five --format json
--longitude abc
--jobs 2
--help
CASES
while IFS= read -r args; do
    # shellcheck disable=SC2086
    compare "$args" /dev/null $args
done <<'CASES'
--calendar lunar --date 1990-5-13 --leap 1
--calendar lunar --date 2020-4-15 --leap 1 --leap-rule split --format json
--date 1990-13-01
--date 1984-02-04 --time 23:30 --midnight-rule zi_chu --format json
--shichen 晚子 --date 1999-12-31
--date 0001-01-01 --format json
CASES
exit $fail
