"""Checks `zvtool decode` against pydicom's pixel values.

usage: decode_check.py ZVTOOL WORKDIR

Cases: the native and RLE files of pydicom's test data that the viewer
decodes, and small files made here for the models those lack (MONOCHROME1,
planar RGB, YBR_FULL, palette colour, multi-frame) in native and RLE form.
Prints one line per case and 'N passed, M failed'; exits 1 on a failure.
"""
import json
import os
import subprocess
import sys

import numpy as np
import pydicom
import pydicom.data
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, RLELossless, generate_uid

PYDICOM_FILES = [
    "CT_small.dcm", "MR_small.dcm", "MR_small_bigendian.dcm", "MR_small_expb.dcm",
    "MR_small_implicit.dcm", "MR_small_padded.dcm", "MR_small_RLE.dcm", "SC_rgb_rle.dcm",
    "SC_rgb_rle_2frame.dcm", "SC_rgb_small_odd.dcm", "SC_ybr_full_422_uncompressed.dcm",
    "ExplVR_BigEnd.dcm", "image_dfl.dcm",  # 1-bit files (liver_*): render_check.py
]


def make(path, pixels, photometric, bits, signed=False, planar=None, palette=None):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    frames = pixels.shape[0]
    ds.NumberOfFrames = frames
    ds.Rows, ds.Columns = pixels.shape[1], pixels.shape[2]
    ds.SamplesPerPixel = 3 if pixels.ndim == 4 else 1
    ds.PhotometricInterpretation = photometric
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 1 if signed else 0
    data = pixels
    if ds.SamplesPerPixel == 3:
        ds.PlanarConfiguration = planar or 0
        if planar:
            data = np.ascontiguousarray(pixels.transpose(0, 3, 1, 2))
    if palette is not None:
        for colour, lut in zip(("Red", "Green", "Blue"), palette):
            setattr(ds, colour + "PaletteColorLookupTableDescriptor", [len(lut), 0, 16])
            setattr(ds, colour + "PaletteColorLookupTableData", (np.asarray(lut, "<u2") * 257).tobytes())
    ds.PixelData = data.astype("<i2" if signed and bits == 16 else ("<u2" if bits == 16 else "u1")).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def generated(work):
    rng = np.random.default_rng(7)
    cases = []
    grey8 = rng.integers(0, 256, (2, 5, 7), dtype=np.uint8)
    path = os.path.join(work, "grey8_2frame.dcm")
    make(path, grey8, "MONOCHROME2", 8)
    cases.append(path)
    mono1 = rng.integers(0, 4096, (1, 6, 5), dtype=np.uint16)
    path = os.path.join(work, "mono1_16.dcm")
    make(path, mono1, "MONOCHROME1", 16)
    cases.append(path)
    rgb = rng.integers(0, 256, (1, 4, 6, 3), dtype=np.uint8)
    path = os.path.join(work, "rgb_planar.dcm")
    make(path, rgb, "RGB", 8, planar=1)
    cases.append(path)
    ybr = rng.integers(0, 256, (1, 4, 6, 3), dtype=np.uint8)
    path = os.path.join(work, "ybr_full.dcm")
    make(path, ybr, "YBR_FULL", 8)
    cases.append(path)
    index = rng.integers(0, 200, (1, 5, 5), dtype=np.uint8)
    lut = [list(range(0, 256)), list(range(255, -1, -1)), [128] * 256]
    path = os.path.join(work, "palette8.dcm")
    make(path, index, "PALETTE COLOR", 8, palette=lut)
    cases.append(path)
    signed = rng.integers(-2000, 2000, (3, 4, 4)).astype(np.int16)
    path = os.path.join(work, "signed16_3frame.dcm")
    make(path, signed, "MONOCHROME2", 16, signed=True)
    cases.append(path)
    # RLE forms written by DCMTK, standard segments.
    for name in ("grey8_2frame", "mono1_16", "rgb_planar", "signed16_3frame"):
        source = os.path.join(work, name + ".dcm")
        target = os.path.join(work, name + "_rle.dcm")
        if subprocess.run(["dcmcrle", source, target], capture_output=True).returncode == 0:
            cases.append(target)
    return cases


def expected_frames(path):
    ds = pydicom.dcmread(path)
    array = ds.pixel_array
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    spp = int(ds.SamplesPerPixel)
    if frames == 1:
        array = array[np.newaxis]
    photometric = ds.PhotometricInterpretation
    tolerance = 0
    if photometric.startswith("YBR") and spp == 3:
        from pydicom.pixel_data_handlers.util import convert_color_space
        array = np.stack([convert_color_space(f, "YBR_FULL", "RGB") for f in array])
        tolerance = 2  # rounding differs from the viewer's truncation
    return array, tolerance


def check(path, out):
    expected, tolerance = expected_frames(path)
    for i, want in enumerate(expected):
        base = os.path.join(out, "frame-%04d" % (i + 1))
        if not os.path.exists(base + ".raw"):
            return "frame %d missing" % (i + 1)
        info = json.load(open(base + ".json"))
        bits = info["bitsPerPixel"]
        dtype = "u1" if bits != 16 else ("<i2" if info["signed"] else "<u2")
        got = np.fromfile(base + ".raw", dtype=dtype)
        if got.size != want.size:
            return "frame %d: %d values, pydicom has %d" % (i + 1, got.size, want.size)
        diff = np.abs(got.astype(np.int64) - want.reshape(-1).astype(np.int64))
        if diff.max() > tolerance:
            return "frame %d: differs by up to %d" % (i + 1, diff.max())
    return None


def main():
    zvtool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    data = os.path.join(pydicom.data.__path__[0], "test_files")
    cases = [os.path.join(data, f) for f in PYDICOM_FILES if os.path.exists(os.path.join(data, f))]
    missing = [f for f in PYDICOM_FILES if not os.path.exists(os.path.join(data, f))]
    cases += generated(work)
    # Every case decodes in one tool process (`decode --batch`).
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "processing", "tests"))
    from check_common import run_batch
    jobs = [(path, os.path.join(work, "out%d" % i), []) for i, path in enumerate(cases)]
    ran = run_batch(zvtool, work, jobs, processes=1, verb="decode", collect=lambda job: (job[1], None))
    problems = [check(path, out) if out else "zvtool failed: " + error.strip()
                for path, (out, error) in zip(cases, ran)]
    failed = 0
    for path, problem in zip(cases, problems):
        print(("FAIL " if problem else "ok   ") + os.path.basename(path) + (": " + problem if problem else ""))
        failed += 1 if problem else 0
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    # A listed sample file that is not installed is a missing tool (exit 77), never a pass.
    for name in missing:
        print("missing pydicom sample file: " + name)
    return 1 if failed else 77 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
