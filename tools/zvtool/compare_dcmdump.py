#!/usr/bin/python3
"""Compares `zvtool tags` with the element list of `dcmdump` for each file given.

    compare_dcmdump.py ZVTOOL FILE...

Prints one line per file: "same", "both refuse", or the first difference. Exit 1 on any difference.
"""
import re
import subprocess
import sys

LINE = re.compile(r"^( *)\(([0-9a-fA-F]{4}),([0-9a-fA-F]{4})\) (\S\S) .*#\s*(\S+?),\s*\d+ ")


def dcmdump(path):
    r = subprocess.run(["dcmdump", "-q", "-M", path], capture_output=True)
    if r.returncode != 0:
        return None
    rows = []
    lines, pending = [], None
    for line in r.stdout.decode("latin-1").splitlines():
        # A value holding line breaks continues on the next lines until the "#" column.
        if pending is not None:
            pending += " " + line
            if "#" in line:
                lines.append(pending)
                pending = None
            continue
        if line.lstrip().startswith("(") and "#" not in line:
            pending = line
            continue
        lines.append(line)
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        group, element = m.group(2).lower(), m.group(3).lower()
        if group == "fffe" and element in ("e00d", "e0dd"):
            continue
        length = m.group(5)
        rows.append((len(m.group(1)) // 2, group, element, "u" if length == "u/l" else length))
    return rows


def zvtool(tool, path):
    r = subprocess.run([tool, "tags", path], capture_output=True, text=True)
    if r.returncode != 0:
        return None
    rows = []
    for line in r.stdout.splitlines():
        depth, tag, _vr, length = line.split(" ")
        rows.append((int(depth), tag[1:5], tag[6:10], length))
    return rows


def main():
    tool, files = sys.argv[1], sys.argv[2:]
    failures = 0
    for f in files:
        a, b = dcmdump(f), zvtool(tool, f)
        if a is None and b is None:
            print("both refuse:", f)
            continue
        if a is None or b is None:
            print("DIFF %s: %s refuses" % (f, "dcmdump" if a is None else "zvtool"))
            failures += 1
            continue
        # DCMTK pads odd value lengths when it loads them; the file holds the odd length.
        a = [(d, g, e, str(int(n) - 1)) if n != "u" and b and (d, g, e, str(int(n) - 1)) in b and int(n) % 2 == 0
             else (d, g, e, n) for (d, g, e, n) in a]
        if a == b:
            print("same:", f)
            continue
        failures += 1
        for i, (x, y) in enumerate(zip(a, b)):
            if x != y:
                print("DIFF %s: row %d dcmdump %s zvtool %s" % (f, i, x, y))
                break
        else:
            print("DIFF %s: %d rows in dcmdump, %d in zvtool" % (f, len(a), len(b)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
