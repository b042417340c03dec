"""Checks pacstool's imaging verbs against the viewer tool and the reference tools.

usage: imaging_check.py ZVTOOL WORKDIR   (pacstool sits beside zvtool)
"""
import os
import shutil
import subprocess
import sys

import numpy as np
import pydicom
from PIL import Image
from pydicom.data import get_testdata_file
from pydicom.uid import ExplicitVRLittleEndian

zvtool, work = sys.argv[1], sys.argv[2]
pacstool = os.path.join(os.path.dirname(zvtool), "pacstool")
failures = []
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, env=env).stdout


def png(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int64)


def pacs_render(src, name, *options):
    out = f"{work}/{name}.png"
    run(pacstool, "render", src, "--out", out, *options)
    return png(out)


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name} {detail}")


# A palette image: an index ramp through its own palette.
ds = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
ds.PhotometricInterpretation = "PALETTE COLOR"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
ds.Rows = ds.Columns = 16
for k in ("RescaleSlope", "RescaleIntercept", "WindowCenter", "WindowWidth",
          "SmallestImagePixelValue", "LargestImagePixelValue"):
    if k in ds:
        delattr(ds, k)
i = np.arange(256)
for c, v in {"Red": np.clip(2 * i, 0, 255), "Green": np.clip(2 * i - 255, 0, 255), "Blue": 255 - i}.items():
    setattr(ds, c + "PaletteColorLookupTableDescriptor", [256, 0, 16])
    setattr(ds, c + "PaletteColorLookupTableData", (v * 257).astype("<u2").tobytes())
for t in (0x1101, 0x1102, 0x1103):
    ds[0x0028, t].VR = "US"
ds.PixelData = bytes(range(256))
ds[0x7FE0, 0x0010].VR = "OB"
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
palette = f"{work}/palette.dcm"
ds.save_as(palette, write_like_original=False)

samples = [get_testdata_file(n) for n in ("CT_small.dcm", "MR_small.dcm", "MR_small_RLE.dcm", "SC_rgb_rle.dcm",
                                          "MR_small_jp2klossless.dcm", "JPEG2000.dcm")] + [palette]

# 1:1 without labels equals the viewer's rendering; each pair of inversions, both flips twice
# and four quarter turns give the image back.
for i, src in enumerate(samples):
    name = os.path.basename(src)
    ref = f"{work}/z{i}.png"
    run(zvtool, "render", src, ref)
    want = png(ref)
    got = pacs_render(src, f"p{i}")
    check(f"{name} at 1:1", np.array_equal(got, want), f"{int((got != want).sum())} values differ")
    h, w = want.shape[:2]
    tile = pacs_render(src, f"t{i}", "--size", f"{w}x{h}")
    check(f"{name} in its own tile", np.array_equal(tile, want))
    turned = pacs_render(src, f"r{i}", "--rotate", "1")
    check(f"{name} quarter turn", np.array_equal(turned, np.rot90(want, -1)))
    flipped = pacs_render(src, f"f{i}", "--flip", "3")
    check(f"{name} both flips", np.array_equal(flipped, want[::-1, ::-1]))

# A negative width shows the image inverted.
ct = get_testdata_file("CT_small.dcm")
plain = pacs_render(ct, "w+", "--window", "400,40")
inverted = pacs_render(ct, "w-", "--window", "-400,40")
check("negative width inverts", np.array_equal(inverted, 255 - plain))

# Export: the meta header and implicit little endian; pixels equal the source after decompression;
# a lossy source keeps Lossy Image Compression 01.
for src, reference in ((ct, None), (get_testdata_file("MR_small_RLE.dcm"), "dcmdrle"),
                       (get_testdata_file("JPEG2000.dcm"), "gdcmconv"),
                       (get_testdata_file("JPEG-lossy.dcm"), "dcmdjpeg"),
                       (get_testdata_file("SC_rgb_jpeg_dcmtk.dcm"), "dcmdjpeg")):
    name = os.path.basename(src)
    out = f"{work}/{name}-copy.dcm"
    run(pacstool, "export", src, out, "--ts", "1.2.840.10008.1.2")
    dump = run("dcmdump", out)
    check(f"{name} meta", "(0002,0010) UI =LittleEndianImplicit" in dump and "Dicom-Meta-Information-Header" in dump, dump[:400])
    check(f"{name} dcmftest", subprocess.run(["dcmftest", out], capture_output=True).returncode == 0)
    plain_src = src
    if reference:
        plain_src = f"{work}/{name}-raw.dcm"
        if reference == "gdcmconv":
            run("gdcmconv", "--raw", src, plain_src)
        else:
            run(reference, src, plain_src)
    a = pydicom.dcmread(plain_src)
    b = pydicom.dcmread(out)
    check(f"{name} pixels", np.array_equal(a.pixel_array, b.pixel_array))
    lossy = reference == "dcmdjpeg" or pydicom.dcmread(src).get("LossyImageCompression") == "01"
    check(f"{name} lossy flag", (b.get("LossyImageCompression") == "01") == lossy, str(b.get("LossyImageCompression")))

# Pictures read back; a two-frame movie has two frames of the image's size.
for suffix in ("bmp", "jpg"):
    out = f"{work}/ct.{suffix}"
    run(pacstool, "export", ct, out, "--quality", "80")
    with Image.open(out) as im:
        check(f"{suffix} picture", im.size == (128, 128), str(im.size))
if shutil.which("ffprobe"):
    movie = f"{work}/movie.avi"
    run(pacstool, "export", get_testdata_file("SC_rgb_rle_2frame.dcm"), movie)
    probe = run("ffprobe", "-v", "error", "-count_frames", "-show_entries",
                "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", movie)
    fields = dict(line.split("=", 1) for line in probe.split())
    check("movie", fields.get("nb_read_frames") == "2" and fields.get("width") == "100" and fields.get("height") == "100",
          probe)
else:
    print("ffprobe missing: the movie is not probed")

if failures:
    print("\n".join(failures))
    sys.exit(1)
