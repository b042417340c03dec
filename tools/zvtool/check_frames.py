#!/usr/bin/python3
"""Inverts frame 1 of a three-frame encapsulated image in the viewer (`zvtool run SRC --cmd 33037
--save OUT`) and checks that the frames nobody edited come out as they went in, for readers that
trust the Basic Offset Table: DCMTK's decoders (dcmdjpeg, dcmdrle) and pydicom's frame reader.
The sources are JPEG Lossless (one fragment a frame, and each frame split over several fragments)
and RLE; the table written must be empty or name each frame's first fragment.

    check_frames.py ZVTOOL WORKDIR

Exit 1 when a check fails, 77 when none failed but a DCMTK tool is missing.
"""
import os
import shutil
import subprocess
import sys

import numpy as np
import pydicom
from check_common import new_file, verdict
from pydicom.encaps import generate_pixel_data_fragment, get_frame_offsets
from pydicom.filebase import DicomBytesIO

ROWS, COLUMNS, FRAMES = 24, 32, 3

# name, converter, decoder
SOURCES = [
    ("jpeg-lossless", ["dcmcjpeg", "+e1"], "dcmdjpeg"),
    ("jpeg-lossless-split", ["dcmcjpeg", "+e1", "+fs", "1"], "dcmdjpeg"),
    ("rle", ["dcmcrle"], "dcmdrle"),
]


def source(path):
    ds = new_file(path, "1.2.840.10008.5.1.4.1.1.7.2", "1.2.826.0.1.3680043.9.7433.2.11")
    ds.Modality = "OT"
    ds.Rows, ds.Columns, ds.NumberOfFrames = ROWS, COLUMNS, FRAMES
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    f, y, x = np.mgrid[0:FRAMES, 0:ROWS, 0:COLUMNS]
    pixels = (300 + 1000 * f + 37 * y + 5 * x * x % 700 + 13 * ((x * y + 7 * f) % 11)).astype(np.uint16)
    ds.PixelData = pixels.tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
    return pixels


def frame_bytes(path):
    """Each frame's coded bytes as a reader that trusts the offset table takes them."""
    ds = pydicom.dcmread(path)
    data = ds.PixelData
    fp = DicomBytesIO(data)
    fp.is_little_endian = True
    offsets = get_frame_offsets(fp)[1]
    start = fp.tell()
    fragments = []
    for fragment in generate_pixel_data_fragment(fp):
        fragments.append((fp.tell() - len(fragment) - 8 - start, fragment))
    if not offsets:
        # An empty table: one fragment a frame.
        return [f for _, f in fragments], []
    frames = []
    for i, begin in enumerate(offsets):
        end = offsets[i + 1] if i + 1 < len(offsets) else float("inf")
        frames.append(b"".join(f for at, f in fragments if begin <= at < end))
    starts = [at for at, _ in fragments]
    return frames, [o for o in offsets if o not in starts]


def main():
    tool, work = sys.argv[1], sys.argv[2]
    native = os.path.join(work, "native.dcm")
    pixels = source(native)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    bad, missing = 0, set()
    for name, convert, decoder in SOURCES:
        src = os.path.join(work, name + "-in.dcm")
        out = os.path.join(work, name + "-out.dcm")
        decoded = os.path.join(work, name + "-decoded.dcm")
        if not shutil.which(convert[0]) or not shutil.which(decoder):
            missing.update({convert[0], decoder})
            print("not checked (no DCMTK): %s" % name)
            continue
        if subprocess.run(convert + [native, src], capture_output=True).returncode != 0:
            print("BAD %s: %s cannot make the source" % (name, convert[0]))
            bad += 1
            continue
        problems = []
        r = subprocess.run([tool, "run", src, "--cmd", "33037", "--save", out], capture_output=True, text=True,
                           env=env, timeout=120)
        if r.returncode != 0 or not os.path.exists(out):
            problems.append("run failed: " + r.stderr.strip())
        else:
            frames, stray = frame_bytes(out)
            if stray:
                problems.append("offset table entries %s start no fragment" % stray)
            if len(frames) != FRAMES:
                problems.append("%d frames by the offset table" % len(frames))
            source_frames, _ = frame_bytes(src)
            if name != "jpeg-lossless-split" and frames[1:] != source_frames[1:]:
                problems.append("pydicom's frame reader gives frames 2 and 3 other than the source's")
            r = subprocess.run([decoder, out, decoded], capture_output=True, text=True)
            if r.returncode != 0:
                problems.append("%s refuses: %s" % (decoder, r.stderr.strip()))
            else:
                got = pydicom.dcmread(decoded).pixel_array
                if got.shape != pixels.shape:
                    problems.append("decoded shape %s" % (got.shape,))
                else:
                    for f in (1, 2):
                        if not np.array_equal(got[f], pixels[f]):
                            problems.append("%s gives frame %d other than the source's" % (decoder, f + 1))
                    if np.array_equal(got[0], pixels[0]):
                        problems.append("frame 1 was not inverted")
        if problems:
            bad += 1
            print("BAD %s: %s" % (name, "; ".join(problems)))
        else:
            print("ok:", name)
    return verdict(bad, missing)


if __name__ == "__main__":
    sys.exit(main())
