#!/bin/sh
# The volume engine beside the references on one synthetic 512 x 512 x 300 volume:
#  - an oblique 512 x 512 reformat beside scipy.ndimage.map_coordinates (order 1) on the same
#    sampling grid (and the largest difference between the two pictures),
#  - projections beside numpy's maximum along the same axis (the axial one compared pixel for
#    pixel),
#  - renderings at full and reduced quality, on all cores and on two (taskset -c 0,1).
# usage: bench/client_volume/compare.sh BUILD_DIR   (a Release build with the benchmarks)
set -eu
build=${1:?usage: compare.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== volume engine, all cores"
"$build/bin/volume_bench" "$work" 5
echo "== volume engine, two cores"
taskset -c 0,1 "$build/bin/volume_bench" "$work" 5
echo "== references"
/usr/bin/python3 - "$work" <<'PY'
import sys, time
import numpy as np
from scipy import ndimage
work = sys.argv[1]
vol = np.fromfile(f"{work}/volume.raw", dtype=np.uint16).reshape(300, 512, 512)  # z, y, x
grid = np.loadtxt(f"{work}/grid.txt")  # rows x, y, z: start, across, down
j, i = np.mgrid[0:512, 0:512]
coords = [grid[a, 0] + i * grid[a, 1] + j * grid[a, 2] for a in (2, 1, 0)]
def best(f, n=5):
    t = []
    for _ in range(n):
        s = time.perf_counter(); r = f(); t.append(time.perf_counter() - s)
    return min(t) * 1000, r
ms, ref = best(lambda: ndimage.map_coordinates(vol, coords, order=1, mode="constant", cval=0.0, prefilter=False))
ours = np.fromfile(f"{work}/reformat.raw", dtype=np.uint16).reshape(512, 512).astype(np.int64)
ref = np.rint(ref).astype(np.int64)
print(f"map_coordinates order 1, 512x512: {ms:.2f} ms; largest difference to the engine's picture "
      f"{np.abs(ours - ref).max()} (inside the volume: {np.abs(ours - ref)[ref > 0].max()})")
ms_axial, mip = best(lambda: vol.max(axis=0))
ms_coronal, _ = best(lambda: vol.max(axis=1))
axial = np.fromfile(f"{work}/mip_axial.raw", dtype=np.uint16).reshape(512, 512)
print(f"numpy maximum along z: {ms_axial:.2f} ms, along y: {ms_coronal:.2f} ms; "
      f"axial projection equal to numpy's: {np.array_equal(axial, mip)}")
PY
