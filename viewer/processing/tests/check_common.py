"""Shared pieces of the `zvtool proc` reference checks: running the tool on
frames, in batches, and reading its results back, and running a list of cases."""
import json
import os
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor

import numpy as np


def tool_env():
    # Leaks are the unit tests' business; the exit scan would double the run.
    return dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def read_result(out, frame=1):
    """The flat int64 samples and the JSON note a run wrote into OUT."""
    base = os.path.join(out, "frame-%04d" % frame)
    with open(base + ".json") as note_file:
        note = json.load(note_file)
    dtype = "u1" if note["bitsPerPixel"] != 16 else ("<i2" if note["signed"] else "<u2")
    return np.fromfile(base + ".raw", dtype=dtype).astype(np.int64), note


def run_tool(zvtool, path, out, args, frame=1):
    """Runs `zvtool proc PATH OUT ARGS`; (flat int64 samples, JSON note), or
    (None, error text) when the tool fails."""
    os.makedirs(out, exist_ok=True)
    result = subprocess.run([zvtool, "proc", path, out] + args, capture_output=True, text=True, env=tool_env())
    if result.returncode != 0:
        return None, result.stderr.strip()
    return read_result(out, frame)


def frame_of(args):
    return int(args[args.index("--frame") + 1]) if "--frame" in args else 1


def run_lines(tool, verb, listing, lines, env=None):
    """Writes LINES (lists of words) into the file LISTING and runs them as
    `TOOL VERB --batch LISTING`, one process for all; per line None when its
    run succeeded, else its messages."""
    with open(listing, "w") as out:
        for words in lines:
            out.write("\t".join(words) + "\n")
    run = subprocess.run([tool, verb, "--batch", listing], capture_output=True, text=True, env=env or tool_env())
    status = dict(tuple(map(int, line.split())) for line in run.stdout.splitlines() if line.strip())
    # A failing line's messages are the stderr lines just before its marker.
    messages, pending = {}, []
    for line in run.stderr.splitlines():
        failed = re.fullmatch(r"\S+: line (\d+) failed", line)
        if failed:
            messages[int(failed.group(1))] = "\n".join(pending)
            pending = []
        else:
            pending.append(line)
    errors = []
    for line in range(1, len(lines) + 1):
        if line not in status:
            errors.append("the batch stopped before this run (exit %d): %s" % (run.returncode,
                                                                                "\n".join(pending)[-2000:]))
        elif status[line] != 0:
            errors.append(messages.get(line, "") or "exit %d" % status[line])
        else:
            errors.append(None)
    return errors


def run_batch(zvtool, work, jobs, processes=3, verb="proc", collect=None):
    """Runs every job (PATH, OUT, ARGS) as one line of `zvtool VERB --batch`,
    spread over a few tool processes; per job what run_tool returns, or for
    another verb what collect(job) returns after a good run."""
    collect = collect or (lambda job: read_result(job[1], frame_of(job[2])))
    chunks = [list(range(len(jobs)))[k::processes] for k in range(processes)]
    results = [None] * len(jobs)

    def run_chunk(number, indexes):
        if not indexes:
            return
        for i in indexes:
            os.makedirs(jobs[i][1], exist_ok=True)
        errors = run_lines(zvtool, verb, os.path.join(work, "batch%d.txt" % number),
                           [[jobs[i][0], jobs[i][1]] + list(jobs[i][2]) for i in indexes])
        for i, error in zip(indexes, errors):
            results[i] = (None, error) if error else collect(jobs[i])

    with ThreadPoolExecutor(max_workers=processes) as pool:
        list(pool.map(lambda nc: run_chunk(*nc), enumerate(chunks)))
    return results


def run_cases(zvtool, work, cases, job, check):
    """Runs job(index, case) -> (PATH, OUT, ARGS) for every case in batches,
    then calls check(index, case, samples or None, note or error text) ->
    (label, problem or None); prints the failures and a total; the exit status."""
    found = run_batch(zvtool, work, [job(i, case) for i, case in enumerate(cases)])
    results = [check(i, case, *found[i]) for i, case in enumerate(cases)]
    failed = [(label, problem) for label, problem in results if problem]
    for label, problem in failed:
        print("FAIL %s: %s" % (label, problem))
    print("%d passed, %d failed" % (len(results) - len(failed), len(failed)))
    return 1 if failed else 0
