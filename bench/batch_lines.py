#!/usr/bin/env python3
"""Writes N generated `ziwei-cast --batch` input lines to standard output.

    batch_lines.py N           births only: both calendars, every hour, both
                               genders, two centuries (the benchmark's input)
    batch_lines.py N --mixed   the same with the casting rules, zones, double
                               hours, names to escape and, now and then, a
                               line that is not a chart request at all (bad
                               JSON, bad values, invalid UTF-8, deep nesting,
                               CRLF ends, empty lines)

The lines depend on N and the position alone, never on a random source, so
two runs give the same bytes.
"""
import json
import sys

SIHUA = ["quanshu", "zhongzhou", "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,太阳,天机",
         "甲:廉贞,破军,武曲,太阳"]
ZONES = ["Asia/Shanghai", "America/Vancouver", "Europe/London", "Asia/Tokyo", "America/New_York"]
SHICHEN = ["早子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥", "晚子"]
NAMES = ["张三", "李\"四\"", "O'Brien", "tab\there", "王\\五", "\u0001控制", "😀 emoji"]

BAD = [
    b"not json at all",
    b"",
    b"[1, 2]",
    b"{\"date\": \"2001-3-3\"",
    b"{\"time\": \"25:00\"}",
    b"{\"calendar\": \"lunar\", \"date\": \"2000-5\"}",
    b"{\"longitude\": 1e400}",
    b"{\"longitude\": 500}",
    b"{\"sihua\": \"\xe7\x94\xb2:\xe5\xa4\xaa\xe9\x98\xb3\"}",
    b"{\"year_boundary\": \"spring\"}",
    b"{\"name\": \"\xff\xfe bad utf-8\", \"date\": \"1999-9-9\"}",
    b"{\"name\": " + b"[" * 600 + b"]" * 600 + b"}",
    b"{\"name\": [1, {\"a\": null}], \"date\": \"1991-2-3\"}",
    b"{\"shichen\": \"\xe5\xad\x90\"}",
    b"{\"time\": \"8:00\", \"shichen\": \"\xe5\x8d\xaf\"}",
    b"{\"tz\": \"Mars/Olympus\"}",
    b"{\"date\": \"1990-8-16\"}\r",
    b"null",
    b"\"just a string\"",
    b"{\"date\": \"1990-02-30\"}",
]


def birth(i, mixed):
    y, m, d = 1900 + (i * 37) % 200, 1 + (i * 5) % 12, 1 + (i * 11) % 28
    p = {"date": f"{y}-{m}-{d}", "time": f"{(i * 7) % 24}:{(i * 13) % 60}",
         "gender": "female" if i % 2 else "male", "longitude": 90 + (i * 17) % 40}
    if i % 5 == 0:
        p["calendar"] = "lunar"
        if i % 15 == 0:
            p["leap"] = "1"
    if i % 3 == 0:
        p["bright"] = ["full", "five", "hengyao"][i % 9 // 3]
    if not mixed:
        return json.dumps(p, ensure_ascii=False).encode()
    k = (i * 2654435761) % 97
    if k < 30:
        p["year_boundary"] = "lichun" if k % 2 else "lunar_newyear"
        p["midnight_rule"] = "zi_chu" if k % 3 else "zi_zheng"
        p["leap_rule"] = ["next_month", "same_month", "split"][k % 3]
        p["solar_date"] = "true_solar" if k % 4 else "clock"
        p["sihua"] = SIHUA[k % 4]
    elif k < 38:
        p["tz"] = ZONES[k % len(ZONES)]
    elif k < 44:
        del p["time"]
        p["shichen"] = SHICHEN[k % 13]
    elif k < 50:
        p["name"] = NAMES[k % len(NAMES)]
        p["city"] = "北京" if k % 2 else "São Paulo"
    elif k < 53:
        p["longitude"] = (i * 0.37) % 180 - 90
    text = json.dumps(p, ensure_ascii=k % 2 == 0).encode()
    if k == 60:
        text += b"\r"
    return text


def main():
    n = int(sys.argv[1])
    mixed = "--mixed" in sys.argv[2:]
    out = sys.stdout.buffer
    for i in range(n):
        if mixed and i % 53 == 17:
            out.write(BAD[(i // 53) % len(BAD)] + b"\n")
        else:
            out.write(birth(i, mixed) + b"\n")


if __name__ == "__main__":
    main()
