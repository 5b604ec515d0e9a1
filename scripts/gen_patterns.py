#!/usr/bin/env python3
"""Write data/patterns.tsv from the pattern list data/patterns.md.

The list is the source: each ```pattern block gives one pattern, its query,
its breaking condition, its labelled variants and its scope. The table has
one row per form (the primary query, then each variant) so the program reads
it without knowing the list's layout.

    gen_patterns.py LIST.md TABLE.tsv          write the table
    gen_patterns.py --check LIST.md TABLE.tsv  exit 1 when the table differs
"""
import sys

HEADER = "# name\tlabel\tscope\tlayers\tquery\tbroken\n"


def blocks(text):
    out, cur = [], None
    for line in text.splitlines():
        if line.strip() == "```pattern":
            cur = []
        elif cur is not None and line.strip() == "```":
            out.append(cur)
            cur = None
        elif cur is not None:
            cur.append(line)
    if cur is not None:
        raise SystemExit("unterminated pattern block")
    return out


def rows(text):
    result = []
    for block in blocks(text):
        fields, variants, in_variants = {}, [], False
        for line in block:
            if line.startswith("  - ") and in_variants:
                label, sep, query = line[4:].partition(": ")
                if not sep:
                    raise SystemExit("variant without a query: " + line)
                variants.append((label.strip(), query.strip()))
                continue
            key, sep, value = line.partition(":")
            if not sep:
                raise SystemExit("line without a key: " + line)
            fields[key.strip()] = value.strip()
            in_variants = key.strip() == "variants"
        for key in ("name", "query", "broken", "scope"):
            if key not in fields:
                raise SystemExit("pattern without " + key + ": " + str(block))
        scope, layers = fields["scope"], "all"
        if scope.endswith(", natal only"):
            scope, layers = scope[: -len(", natal only")], "natal"
        broken = "" if fields["broken"] == "none" else fields["broken"]
        forms = [("", fields["query"])] + variants
        for label, query in forms:
            for cell in (fields["name"], label, scope, query, broken):
                if "\t" in cell or "\n" in cell:
                    raise SystemExit("tab in a cell: " + cell)
            result.append("\t".join((fields["name"], label, scope, layers, query, broken)) + "\n")
    return HEADER + "".join(result)


def main(argv):
    check = argv[1:2] == ["--check"]
    args = argv[2:] if check else argv[1:]
    if len(args) != 2:
        raise SystemExit(__doc__)
    with open(args[0], encoding="utf-8") as f:
        table = rows(f.read())
    if check:
        with open(args[1], encoding="utf-8") as f:
            if f.read() != table:
                print(args[1] + " differs from the list " + args[0] + "; run scripts/gen_patterns.py")
                return 1
        return 0
    with open(args[1], "w", encoding="utf-8") as f:
        f.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
