"""Checks pacstool's volume verbs: a series written by pydicom becomes a volume whose pictures
show what numpy says they must, a series of two orientations is refused, and the colour tables
the verb prints are the rules built again with numpy.

usage: volume_check.py ZVTOOL WORKDIR   (pacstool sits beside zvtool)
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

zvtool, work = sys.argv[1], sys.argv[2]
pacstool = os.path.join(os.path.dirname(zvtool), "pacstool")
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name} {detail}")


def pacs(*args):
    return subprocess.run([pacstool, *args], capture_output=True, text=True, env=env)


N, SLICES = 32, 24
SERIES = generate_uid()


def write_slice(folder, z, orientation=(1, 0, 0, 0, 1, 0)):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Modality, ds.PatientName, ds.PatientID = "CT", "CHECK^VOLUME", "V106"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = "1.2.826.0.1.3680043.2.1143.106", SERIES
    ds.ImageOrientationPatient = list(orientation)
    ds.ImagePositionPatient = [0, 0, z * 2.0]
    ds.PixelSpacing = [1, 1]
    ds.Rows = ds.Columns = N
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    pixels = np.full((N, N), 20, dtype=np.uint16)
    if 8 <= z < 16:
        pixels[8:24, 10:22] = 2000  # a box of "bone"
    ds.PixelData = pixels.tobytes()
    ds.save_as(os.path.join(folder, f"slice{z:03d}.dcm"), write_like_original=False)


series = os.path.join(work, "series")
os.makedirs(series)
for z in reversed(range(SLICES)):  # written backwards; the volume follows the positions
    write_slice(series, z)

# The rendering of the preset whose bone band covers 2000 shows the box opaque in its colour
# (seen from the front: columns across, slices upwards) and nothing beside it.
out = os.path.join(work, "vr.png")
r = pacs("volume", "--series", SERIES, "--dir", series, "--vr", "--preset", "2", "--size", f"{N}x{N}", "--out", out)
check("vr runs", r.returncode == 0, r.stderr)
if r.returncode == 0:
    vr = np.asarray(Image.open(out).convert("RGB")).astype(int)
    check("vr size", vr.shape == (N, N, 3), str(vr.shape))
    bone = np.array([0x9A, 0x6C, 0x51])
    # z 8..15 at 2 mm a slice in a 32-pixel picture of the 46 mm long side: rows from the top.
    check("vr box", np.abs(vr[N // 2, 16] - bone).max() <= 1, str(vr[N // 2, 16]))
    check("vr beside", vr[N // 2, 2].max() == 0 and vr[2, 16].max() == 0, f"{vr[N // 2, 2]} {vr[2, 16]}")

# Every kind and both qualities give a picture of the size asked for.
for kind in ("--mpr", "--mip", "--vr"):
    for quality in ("full", "reduced"):
        out = os.path.join(work, f"pic{kind}{quality}.png")
        r = pacs("volume", "--series", SERIES, "--dir", series, kind, "--rotate", "0.2,0.3,0", "--quality", quality,
                 "--size", "40x30", "--out", out)
        check(f"{kind} {quality}", r.returncode == 0 and Image.open(out).size == (40, 30), r.stderr)

# A slice turned on its side: no volume, and the reason.
write_slice(series, SLICES, orientation=(0, 1, 0, 0, 0, -1))
r = pacs("volume", "--series", SERIES, "--dir", series, "--mip", "--size", "32x32", "--out",
         os.path.join(work, "none.png"))
check("mixed orientations refused", r.returncode == 1 and "orientation" in r.stderr, r.stderr)
r = pacs("volume", "--synthetic", "cube:64", "--vr", "--size", "64x64", "--out", os.path.join(work, "cube.png"))
check("synthetic cube", r.returncode == 0, r.stderr)


# The colour tables against the rules written out with numpy.
def runs_of(text):
    table = np.zeros(65536, dtype=np.uint64)
    for line in text.split("\n"):
        if line:
            span, entry = line.split(" ")
            first, last = (int(v) for v in span.split("-"))
            table[first:last + 1] = int(entry[2:], 16)
    return table


v = np.arange(65536)
skin = np.where((300 < v) & (v < 1400), 0x337080A0, 0) + np.where((1400 < v) & (v < 60000), 0xEE808080, 0)
r = pacs("colour-table", "--threshold", "300,1400")
check("threshold", r.returncode == 0 and np.array_equal(runs_of(r.stdout), skin.astype(np.uint64)), r.stdout[:200])

bands = [(0x516C9A, 600, 1500, 255), (0x7080A0, 200, 200, 10), (0x0000C0, 200, 600, 10), (0x9DB4C9, 100, 1000, 10)]
expected = np.zeros(65536, dtype=np.uint64)
for colour, space, depth, opaque in bands:
    raised = sum(max(1, (colour >> s) & 0xFF) << s for s in (0, 8, 16))
    for k in range(1, space + 1):
        if depth + k < 65535:
            expected[depth + k] = opaque * 0x1000000 + raised
        if depth - k > 0:
            expected[depth - k] = opaque * 0x1000000 + raised
r = pacs("colour-table", "--bands")
check("bands", r.returncode == 0 and np.array_equal(runs_of(r.stdout), expected), r.stdout[:200])
r = pacs("colour-table", "--preset", "9")
check("unknown preset", r.returncode == 2)

if failures:
    sys.exit("\n".join(failures))
print("volume verbs check out")
