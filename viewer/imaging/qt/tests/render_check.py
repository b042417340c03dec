"""Renders reference samples with `zvtool render` and checks the PNGs.

usage: render_check.py ZVTOOL WORKDIR
"""
import subprocess
import sys

import numpy as np
import pydicom
from PIL import Image
from pydicom.data import get_testdata_file
from pydicom.uid import ExplicitVRLittleEndian

zvtool, work = sys.argv[1], sys.argv[2]
failures = []


def render(src, name, *options):
    out = f"{work}/{name}.png"
    subprocess.run([zvtool, "render", src, out, *options], check=True)
    return np.asarray(Image.open(out).convert("RGB")).astype(np.int64)


def window(v, c, w):
    """DICOM's linear VOI function over 0 .. 255, rounded."""
    x = np.asarray(v, dtype=np.float64)
    w = max(w, 1)
    t = ((x - (c - 0.5)) / max(w - 1, 1) + 0.5) * 255
    t = np.where(x <= c - 0.5 - (w - 1) / 2, 0, np.where(x > c - 0.5 + (w - 1) / 2, 255, t))
    return np.clip(np.floor(t + 0.5), 0, 255).astype(np.int64)


def check(name, got, want):
    if not np.array_equal(got, want):
        bad = np.argwhere(got != want)[:3]
        failures.append(f"{name}: first differences at {bad.tolist()}")


# CT through a given window: stored = modality - intercept.
ct = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
centre = 40 - int(ct.RescaleIntercept)
img = render(get_testdata_file("CT_small.dcm"), "ct", "--window", "40,400")
want = window(ct.pixel_array, centre, 400)
check("CT red", img[:, :, 0], want)
check("CT grey", img[:, :, 1], img[:, :, 0])

# The same CT through the Hotiron map: every grey level shows the map's colour, the floor of its
# lines red (0, 0)-(128, 255), green (128, 0)-(255, 255), blue (191, 0)-(255, 255).
hot = render(get_testdata_file("CT_small.dcm"), "ct-hot", "--window", "40,400", "--palette", "8")
hotiron = np.stack([np.minimum(255, 255 * want // 128), np.where(want < 128, 0, 255 * (want - 128) // 127),
                    np.where(want < 191, 0, 255 * (want - 191) // 64)], axis=-1)
check("CT Hotiron", hot, hotiron)
if not (want == 128).any() or hot[want == 128][0].tolist() != [255, 0, 0]:
    failures.append("CT Hotiron: level 128 is not pure red")

# RGB stripes: colour is shown as stored, never through a window.
rgb = pydicom.dcmread(get_testdata_file("SC_rgb_rle.dcm"))
img = render(get_testdata_file("SC_rgb_rle.dcm"), "rgb")
check("RGB", img, rgb.pixel_array.astype(np.int64))
if img[0, 0].tolist() != [255, 0, 0]:
    failures.append(f"RGB: top left {img[0, 0].tolist()}")

# MR with the window of its data set.
mr = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
img = render(get_testdata_file("MR_small.dcm"), "mr")
c, w = int(mr.WindowCenter), int(mr.WindowWidth)
check("MR", img, np.repeat(window(mr.pixel_array, c, w)[:, :, None], 3, axis=2))

# Palette colour: an index ramp through its own palette, not windowed.
ds = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
h, w = ds.Rows, ds.Columns
index = np.tile(np.linspace(0, 255, w).round().astype(np.uint8), (h, 1))
ds.PhotometricInterpretation = "PALETTE COLOR"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
for k in ("RescaleSlope", "RescaleIntercept", "WindowCenter", "WindowWidth",
          "SmallestImagePixelValue", "LargestImagePixelValue"):
    if k in ds:
        delattr(ds, k)
i = np.arange(256)
lut = {"Red": np.clip(2 * i, 0, 255), "Green": np.clip(2 * i - 255, 0, 255), "Blue": 255 - i}
for c, v in lut.items():
    setattr(ds, c + "PaletteColorLookupTableDescriptor", [256, 0, 16])
    setattr(ds, c + "PaletteColorLookupTableData", (v * 257).astype("<u2").tobytes())
for t in (0x1101, 0x1102, 0x1103):
    ds[0x0028, t].VR = "US"
ds.PixelData = index.tobytes()
ds[0x7FE0, 0x0010].VR = "OB"
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.save_as(f"{work}/palette.dcm", write_like_original=False)
img = render(f"{work}/palette.dcm", "palette")
want = np.stack([lut[c][index] for c in ("Red", "Green", "Blue")], axis=-1)
check("palette", img, want)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
