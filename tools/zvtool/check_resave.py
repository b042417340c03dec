#!/usr/bin/python3
"""Resaves each readable file with `zvtool resave` and checks the copy:
dcmftest accepts it (Part 10 input), pydicom reads it, and dcmdump of input and copy agree apart
from group lengths and the meta elements the writer sets.

    check_resave.py ZVTOOL FILE...
"""
import os
import re
import subprocess
import sys
import tempfile

import pydicom

SKIP = re.compile(r"^\s*\((0002,0000|0002,0012|0002,0013|0002,0016|[0-9a-f]{4},0000)\)")


def dump(path):
    r = subprocess.run(["dcmdump", "-q", "+L", path], capture_output=True)
    lines = r.stdout.decode("latin-1").splitlines()
    return [l for l in lines if l.strip().startswith("(") and not SKIP.match(l)
            and "ItemDelimitationItem" not in l and "SequenceDelimitationItem" not in l
            and "(Item with" not in l and "(Sequence with" not in l]


def main():
    tool, files = sys.argv[1], sys.argv[2:]
    bad = 0
    with tempfile.TemporaryDirectory() as tmp:
        for f in files:
            if subprocess.run([tool, "tags", f], capture_output=True).returncode != 0:
                continue
            out = os.path.join(tmp, "copy.dcm")
            r = subprocess.run([tool, "resave", f, out], capture_output=True, text=True)
            problems = []
            if r.returncode != 0:
                problems.append("resave failed: " + r.stderr.strip())
            else:
                with open(f, "rb") as fh:
                    part10 = fh.read(132)[128:132] == b"DICM"
                if part10 and subprocess.run(["dcmftest", out], capture_output=True).returncode != 0:
                    problems.append("dcmftest refuses")
                try:
                    pydicom.dcmread(out, force=not part10)
                except Exception as e:  # noqa: BLE001
                    problems.append("pydicom: %s" % e)
                a, b = dump(f), dump(out)
                if a != b:
                    diff = next(((x, y) for x, y in zip(a, b) if x != y), (len(a), len(b)))
                    problems.append("dcmdump differs: %s" % (diff,))
            if problems:
                bad += 1
                print("BAD %s: %s" % (f, "; ".join(problems)))
            else:
                print("ok:", f)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
