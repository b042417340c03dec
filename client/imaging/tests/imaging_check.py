"""Checks pacstool's imaging verbs against the viewer tool and the reference tools.

usage: imaging_check.py ZVTOOL WORKDIR   (pacstool sits beside zvtool)

Exit 1 when a check fails, 77 when none failed but ffprobe (ffmpeg) is missing.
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

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "viewer", "processing", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "viewer", "imaging", "tests"))
from check_common import run_lines  # noqa: E402
import render_check  # noqa: E402

zvtool, work = sys.argv[1], sys.argv[2]
pacstool = os.path.join(os.path.dirname(zvtool), "pacstool")
failures = []
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, env=env).stdout


def run_all(tool, verb, lines):
    """Runs every line (the words after VERB) in one `TOOL VERB --batch` process; a failed run
    stops the check as a failed single run would."""
    errors = run_lines(tool, verb, f"{work}/{os.path.basename(tool)}-{verb}.txt", lines, env)
    for words, error in zip(lines, errors):
        if error:
            sys.exit(f"{os.path.basename(tool)} {verb} {' '.join(words)}: {error}")


def png(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int64)


def pacs_render(src, name, *options):
    return [src, "--out", f"{work}/{name}.png", *options]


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

# The viewer's renderings first, which give the tiles' sizes; then every pacstool rendering in
# one batch (the tool's start is most of a run).
run_all(zvtool, "render", [[src, f"{work}/z{i}.png"] for i, src in enumerate(samples)])
wanted = [png(f"{work}/z{i}.png") for i in range(len(samples))]
ct = get_testdata_file("CT_small.dcm")
renders = []
for i, src in enumerate(samples):
    h, w = wanted[i].shape[:2]
    renders += [pacs_render(src, f"p{i}"), pacs_render(src, f"t{i}", "--size", f"{w}x{h}"),
                pacs_render(src, f"r{i}", "--rotate", "90"), pacs_render(src, f"f{i}", "--flip", "3")]
# --rotate takes degrees clockwise, as zvtool edit does.
renders += [pacs_render(ct, f"deg{d}", "--rotate", str(d)) for d in (0, 180, 270)]
renders += [pacs_render(ct, "w+", "--window", "40,400"), pacs_render(ct, "w-", "--window", "40,-400"),
            pacs_render(ct, "wl", "--wl", "400,40")]
run_all(zvtool, "render", [[ct, f"{work}/zw.png", "--window", "40,400"]])
run_all(pacstool, "render", renders)

# 1:1 without labels equals the viewer's rendering; each pair of inversions, both flips twice
# and four quarter turns give the image back.
for i, src in enumerate(samples):
    name = os.path.basename(src)
    want = wanted[i]
    got = png(f"{work}/p{i}.png")
    check(f"{name} at 1:1", np.array_equal(got, want), f"{int((got != want).sum())} values differ")
    tile = png(f"{work}/t{i}.png")
    check(f"{name} in its own tile", np.array_equal(tile, want))
    turned = png(f"{work}/r{i}.png")
    check(f"{name} quarter turn", np.array_equal(turned, np.rot90(want, -1)))
    flipped = png(f"{work}/f{i}.png")
    check(f"{name} both flips", np.array_equal(flipped, want[::-1, ::-1]))

ct_want = wanted[samples.index(ct)]
for d in (0, 180, 270):
    check(f"--rotate {d}", np.array_equal(png(f"{work}/deg{d}.png"), np.rot90(ct_want, -d // 90)))
# Anything but 0, 90, 180 or 270 is refused with a word, exit 2 and no picture (a count of quarter
# turns once turned the picture by another angle than the one meant).
for value in ("1", "2", "45", "-90", "360", "ninety"):
    out = f"{work}/refused{value}.png"
    refused = subprocess.run([pacstool, "render", ct, "--out", out, "--rotate", value], capture_output=True,
                             text=True, env=env)
    check(f"--rotate {value} refused", refused.returncode == 2 and "degrees" in refused.stderr
          and not os.path.exists(out), f"exit {refused.returncode}: {refused.stderr.strip()}")

# A negative width shows the image inverted.
plain = png(f"{work}/w+.png")
inverted = png(f"{work}/w-.png")
check("negative width inverts", np.array_equal(inverted, 255 - plain))
# --window is centre, then width, in both tools; the old width-then-level order is --wl.
check("--window as the viewer takes it", np.array_equal(plain, png(f"{work}/zw.png")))
check("--wl in the old order", np.array_equal(png(f"{work}/wl.png"), plain))

# Export: the meta header and implicit little endian; pixels equal the source after decompression;
# a lossy source keeps Lossy Image Compression 01.
# Every export in one batch as well.
copies = ((ct, None), (get_testdata_file("MR_small_RLE.dcm"), "dcmdrle"),
          (get_testdata_file("JPEG2000.dcm"), "gdcmconv"),
          (get_testdata_file("JPEG-lossy.dcm"), "dcmdjpeg"),
          (get_testdata_file("SC_rgb_jpeg_dcmtk.dcm"), "dcmdjpeg"))
exports = [[src, f"{work}/{os.path.basename(src)}-copy.dcm", "--ts", "1.2.840.10008.1.2"] for src, _ in copies]
exports += [[ct, f"{work}/ct.{suffix}", "--quality", "80"] for suffix in ("bmp", "jpg")]
movie = f"{work}/movie.avi"
probe_movie = shutil.which("ffprobe") is not None
if probe_movie:
    exports.append([get_testdata_file("SC_rgb_rle_2frame.dcm"), movie])
run_all(pacstool, "export", exports)

for src, reference in copies:
    name = os.path.basename(src)
    out = f"{work}/{name}-copy.dcm"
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
    with Image.open(out) as im:
        check(f"{suffix} picture", im.size == (128, 128), str(im.size))
if probe_movie:
    probe = run("ffprobe", "-v", "error", "-count_frames", "-show_entries",
                "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", movie)
    fields = dict(line.split("=", 1) for line in probe.split())
    check("movie", fields.get("nb_read_frames") == "2" and fields.get("width") == "100" and fields.get("height") == "100",
          probe)
else:
    print("ffprobe missing: the movie is not probed")

# DICOM's grey and palette pipelines as DCMTK draws them: 8-bit MONOCHROME1 inverted, a palette
# LUT indexed by the value less its first mapped value.
for index, case in enumerate(render_check.CASES):
    if case[1] in render_check.WORKSTATION_CASES:
        problem = render_check.check(lambda path, out, options: [pacstool, "render", path, "--out", out, *options],
                                     work, 100 + index, case)
        check(f"pacstool render of {case[0]} against dcmj2pnm:", not problem, problem or "")

if failures:
    print("\n".join(failures))
    sys.exit(1)
if not probe_movie:
    sys.exit(77)  # the test reports ffprobe missing
