#!/bin/sh
# The display conversion of 100 CT frames (512 x 512, 16 bits) beside dcmj2pnm on the same files,
# as whole runs: dcmj2pnm once a file (min-max window, which is also ours for files without a
# window; PNG out), our conversion once over all files (display_bench, with the reading and
# drawing timed apart from the PNG writing) and pacstool render once a file.
# usage: bench/client_imaging/compare.sh BUILD_DIR   (a Release build with the benchmarks)
set -eu
build=${1:?usage: compare.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
/usr/bin/python3 - "$work/in" <<'PY'
import sys
import numpy as np
import pydicom
from pydicom.data import get_testdata_file
src = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
rng = np.random.default_rng(44)
base = np.kron(src.pixel_array, np.ones((4, 4), dtype=src.pixel_array.dtype))
for i in range(100):
    ds = src.copy()
    ds.Rows = ds.Columns = 512
    ds.PixelData = (base + rng.integers(-20, 20, base.shape)).astype(base.dtype).tobytes()
    ds.SOPInstanceUID = f"1.2.826.0.1.3680043.2.1143.44.9.{i + 1}"
    ds.save_as(f"{sys.argv[1]}/ct{i:03d}.dcm")
PY
export QT_QPA_PLATFORM=offscreen
/usr/bin/python3 - "$build" "$work" <<'PY'
import glob, subprocess, sys, time
build, work = sys.argv[1], sys.argv[2]
files = sorted(glob.glob(f"{work}/in/*.dcm"))
def whole(command):
    best = 1e9
    for _ in range(3):
        t = time.perf_counter()
        for i, f in enumerate(files):
            subprocess.run(command(f, f"{work}/out/{i}.png"), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - t)
    return best
ours = whole(lambda f, o: [f"{build}/bin/pacstool", "render", f, "--out", o])
theirs = whole(lambda f, o: ["dcmj2pnm", "+Wm", "+on", f, o])
print(f"pacstool render: {ours:.3f} s for {len(files)} files, {ours / len(files) * 1000:.2f} ms a file")
print(f"dcmj2pnm +Wm +on:  {theirs:.3f} s for {len(files)} files, {theirs / len(files) * 1000:.2f} ms a file")
print(f"ratio (pacstool / dcmj2pnm): {ours / theirs:.2f}")
t = time.perf_counter()
subprocess.run([f"{build}/bin/display_bench", f"{work}/out", *files], check=True)
whole_run = time.perf_counter() - t
print(f"display_bench:   {whole_run:.3f} s for {len(files)} files; ratio to dcmj2pnm {whole_run / theirs:.2f}")
PY
