"""Checks `zvtool render` against DCMTK's dcmj2pnm on the same file.

usage: render_check.py ZVTOOL WORKDIR

Cases: pydicom's test files in the forms the decoders cover that a plain decode
check cannot compare sample for sample (1-bit pixels, 16-bit colour, a JPEG 2000
frame wrapped as a JP2 file, unmarked RGB baseline JPEG), generated files (16-bit
colour of 12 stored bits, 8-bit MONOCHROME1, a 16-bit palette whose LUT starts
above 0), and windows narrow and wide, where the window function shows. The
workstation's imaging check imports it to compare `pacstool render` on the
generated MONOCHROME1 and palette files too. Prints one line per case and 'N passed, M failed'; exits 1 on a
failure.
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
import pydicom.data
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

# (name, file, zvtool render options, dcmj2pnm options, largest difference allowed)
CASES = [
    # 1-bit grey: the two values as black and white, as a window over the range shows them.
    ("1-bit", "liver_1frame.dcm", [], ["+Wm"], 0),
    ("1-bit big endian", "liver_expb_1frame.dcm", [], ["+Wm"], 0),
    ("16-bit RGB RLE", "SC_rgb_rle_16bit.dcm", [], [], 0),
    ("16-bit RGB RLE frame 2", "SC_rgb_rle_16bit_2frame.dcm", ["--frame", "2"], ["+F", "2"], 0),
    ("16-bit RGB of 12 stored bits", "generated:rgb12", [], [], 0),
    ("JPEG 2000 in a JP2 file", "GDCMJ2K_TextGBR.dcm", [], [], 0),
    ("unmarked RGB baseline JPEG", "SC_jpeg_no_color_transform.dcm", [], [], 2),
    # DICOM's linear window function: narrow windows show its half steps.
    ("window 150,60", "CT_small.dcm", ["--window", "150,60"], ["+Ww", "150", "60"], 1),
    ("window 40,400", "CT_small.dcm", ["--window", "40,400"], ["+Ww", "40", "400"], 1),
    ("window 1030,3", "CT_small.dcm", ["--window", "1030,3"], ["+Ww", "1030", "3"], 1),
    ("window 600,1", "MR_small.dcm", ["--window", "600,1"], ["+Ww", "600", "1"], 1),
    # DICOM's pipelines where the workstation draws the same way (its tool renders these too).
    ("8-bit MONOCHROME1", "generated:mono1_8", [], [], 2),
    ("16-bit palette whose LUT starts at 100", "generated:palette16_lut100", [], [], 2),
]

# The cases the workstation's `pacstool render` is compared on as well.
WORKSTATION_CASES = ("generated:mono1_8", "generated:palette16_lut100")

# dcmj2pnm has no JPEG 2000 decoder: those files are made native by gdcmconv first.
WAVELET = ("1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91")


def new_dataset():
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.SamplesPerPixel = 1
    ds.is_little_endian, ds.is_implicit_VR = True, False
    return ds


def mono1_8(path):
    """Every 8-bit value once, MONOCHROME1, no window: stored 255 is black."""
    ds = new_dataset()
    ds.Rows = ds.Columns = 16
    ds.PhotometricInterpretation = "MONOCHROME1"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = np.random.default_rng(3).permutation(256).astype(np.uint8).tobytes()
    ds.save_as(path, write_like_original=False)


def palette16_lut100(path):
    """16-bit PALETTE COLOR whose LUTs map 100 .. 3099: values below, at both ends and past them."""
    ds = new_dataset()
    ds.Rows, ds.Columns = 4, 8
    ds.PhotometricInterpretation = "PALETTE COLOR"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    rng = np.random.default_rng(7)
    for colour in ("Red", "Green", "Blue"):
        setattr(ds, colour + "PaletteColorLookupTableDescriptor", [3000, 100, 16])
        ds[0x0028, {"Red": 0x1101, "Green": 0x1102, "Blue": 0x1103}[colour]].VR = "US"
        entries = rng.integers(0, 256, 3000).astype(np.uint16) * 257
        setattr(ds, colour + "PaletteColorLookupTableData", entries.astype("<u2").tobytes())
    values = [0, 1, 50, 99, 100, 101, 1928, 1828, 2000, 3098, 3099, 3100, 4000, 65535, 255, 256]
    values += list(rng.integers(0, 3300, 16))
    ds.PixelData = np.array(values, dtype="<u2").tobytes()
    ds.save_as(path, write_like_original=False)


def rgb12(path):
    """16-bit RGB of 12 stored bits."""
    pixels = np.random.default_rng(12).integers(0, 4096, (9, 11, 3), dtype=np.uint16)
    ds = new_dataset()
    ds.Rows, ds.Columns = pixels.shape[0], pixels.shape[1]
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = pixels.astype("<u2").tobytes()
    ds.save_as(path, write_like_original=False)


GENERATED = {"rgb12": rgb12, "mono1_8": mono1_8, "palette16_lut100": palette16_lut100}


def generated(kind, work):
    path = os.path.join(work, kind + ".dcm")
    GENERATED[kind](path)
    return path


def reference(path, options, out, work):
    source = path
    if pydicom.dcmread(path, stop_before_pixels=True).file_meta.TransferSyntaxUID in WAVELET:
        source = os.path.join(work, "native-" + os.path.basename(path))
        subprocess.run(["gdcmconv", "--raw", path, source], check=True, capture_output=True)
    subprocess.run(["dcmj2pnm", *options, "--write-png", source, out], check=True, capture_output=True)


def zvtool_render(zvtool):
    return lambda path, out, options: [zvtool, "render", path, out, *options]


def check(render, work, index, case):
    """`render(path, out, options)` gives the command that draws `path` as the PNG `out`."""
    name, source, ours, theirs, tolerance = case
    data = os.path.join(pydicom.data.__path__[0], "test_files")
    path = generated(source[10:], work) if source.startswith("generated:") else os.path.join(data, source)
    if not os.path.exists(path):
        return None  # reported by main as a missing sample file
    mine, ref = os.path.join(work, "ours%d.png" % index), os.path.join(work, "ref%d.png" % index)
    command = render(path, mine, ours)
    run = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if run.returncode != 0:
        return os.path.basename(command[0]) + " failed: " + run.stderr.strip()
    reference(path, theirs, ref, work)
    a = np.asarray(Image.open(mine).convert("RGB"), dtype=np.int64)
    b = np.asarray(Image.open(ref).convert("RGB"), dtype=np.int64)
    if a.shape != b.shape:
        return "size %s, dcmj2pnm %s" % (a.shape, b.shape)
    worst = int(np.abs(a - b).max())
    return "differs from dcmj2pnm by up to %d" % worst if worst > tolerance else ""


def main():
    zvtool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failed = passed = 0
    missing = []
    for index, case in enumerate(CASES):
        problem = check(zvtool_render(zvtool), work, index, case)
        if problem is None:
            missing.append(case[1])
            continue
        print(("FAIL " if problem else "ok   ") + case[0] + (": " + problem if problem else ""))
        failed += 1 if problem else 0
        passed += 0 if problem else 1
    print("%d passed, %d failed" % (passed, failed))
    # A listed sample file that is not installed is a missing tool (exit 77), never a pass.
    for name in missing:
        print("missing pydicom sample file: " + name)
    return 1 if failed else 77 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
