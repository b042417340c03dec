"""Shared pieces of the `zvtool proc` reference checks: running the tool on a
frame and reading its result back, and running a list of cases."""
import json
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

import numpy as np


def run_tool(zvtool, path, out, args, frame=1):
    """Runs `zvtool proc PATH OUT ARGS`; (flat int64 samples, JSON note), or
    (None, error text) when the tool fails."""
    os.makedirs(out, exist_ok=True)
    # Leaks are the unit tests' business; the exit scan would double the run.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    result = subprocess.run([zvtool, "proc", path, out] + args, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        return None, result.stderr.strip()
    base = os.path.join(out, "frame-%04d" % frame)
    with open(base + ".json") as note_file:
        note = json.load(note_file)
    dtype = "u1" if note["bitsPerPixel"] != 16 else ("<i2" if note["signed"] else "<u2")
    return np.fromfile(base + ".raw", dtype=dtype).astype(np.int64), note


def run_cases(check, cases, workers=3):
    """Calls check(index, case) -> (label, problem or None) for every case,
    prints the failures and a total; the exit status."""
    with ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda ic: check(ic[0], ic[1]), enumerate(cases)))
    failed = [(label, problem) for label, problem in results if problem]
    for label, problem in failed:
        print("FAIL %s: %s" % (label, problem))
    print("%d passed, %d failed" % (len(results) - len(failed), len(failed)))
    return 1 if failed else 0
