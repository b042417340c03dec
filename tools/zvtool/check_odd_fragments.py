#!/usr/bin/python3
"""Saves three-frame encapsulated images whose fragments have odd lengths (RLE and JPEG baseline,
one fragment a frame, the offset table true to the odd layout) through the viewer, untouched
(`zvtool resave`) and with frame 1 inverted (`zvtool run SRC --cmd 33037 --save OUT`), and checks
what was written: every item even in length, dcmdump reading it without a word, the offset table
naming each frame's fragment, and dcmdrle/dcmdjpeg decoding each frame nobody edited as the
source's decodes.

    check_odd_fragments.py ZVTOOL WORKDIR

Exit 1 when a check fails, 77 when none failed but a DCMTK tool is missing.
"""
import io
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
import pydicom
from check_common import new_file, verdict
from PIL import Image

ROWS, COLUMNS, FRAMES = 24, 32, 3
RLE, JPEG_BASELINE = "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.50"


def pixels():
    f, y, x = np.mgrid[0:FRAMES, 0:ROWS, 0:COLUMNS]
    # Row 0 varies along the row, the others are flat: an RLE coding of them is 79 bytes.
    grey = np.where(y == 0, 40 * f + 3 * x, 40 * f + 7 * y + 20)
    return (grey % 256).astype(np.uint8)


def rle_frame(frame):
    segment = bytes([COLUMNS - 1]) + frame[0].tobytes()
    for row in frame[1:]:
        segment += bytes([257 - COLUMNS, int(row[0])])
    header = struct.pack("<16I", 1, 64, *([0] * 14))
    return header + segment


def jpeg_frame(frame):
    for quality in range(95, 40, -1):
        out = io.BytesIO()
        Image.fromarray(frame, "L").save(out, "JPEG", quality=quality)
        if len(out.getvalue()) % 2:
            return out.getvalue()
    raise RuntimeError("no JPEG stream of odd length")


def source(path, syntax, frames):
    """A Part 10 file whose Pixel Data items are written as the fragments are, odd or not."""
    ds = new_file(path, "1.2.840.10008.5.1.4.1.1.7.2", "1.2.826.0.1.3680043.9.7433.2.12", syntax)
    ds.Modality = "OT"
    ds.Rows, ds.Columns, ds.NumberOfFrames = ROWS, COLUMNS, FRAMES
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    if syntax == JPEG_BASELINE:
        ds.LossyImageCompression = "01"
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
    offsets, at = [], 0
    for f in frames:
        offsets.append(at)
        at += 8 + len(f)
    items = struct.pack("<HHI", 0xFFFE, 0xE000, 4 * len(offsets)) + struct.pack("<%dI" % len(offsets), *offsets)
    for f in frames:
        items += struct.pack("<HHI", 0xFFFE, 0xE000, len(f)) + f
    items += struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
    with open(path, "ab") as out:
        out.write(struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OB", 0, 0xFFFFFFFF) + items)


def items(path):
    """The Pixel Data items as written: (offset after the table, length, bytes)."""
    data = open(path, "rb").read()
    at = data.rfind(struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OB", 0, 0xFFFFFFFF))
    at += 12
    found, start = [], None
    while at + 8 <= len(data):
        group, element, length = struct.unpack_from("<HHI", data, at)
        if (group, element) != (0xFFFE, 0xE000):
            break
        if start is None:
            start = at + 8 + length
        found.append((at - start, length, data[at + 8:at + 8 + length]))
        at += 8 + length
    return found


def decoded(decoder, path, work, name):
    out = os.path.join(work, name + "-decoded.dcm")
    r = subprocess.run([decoder, path, out], capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip()
    return pydicom.dcmread(out).pixel_array, None


def check(tool, work, name, src, decoder, edited, env):
    out = os.path.join(work, name + ".dcm")
    command = [tool, "run", src, "--cmd", "33037", "--save", out] if edited else [tool, "resave", src, out]
    r = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
    if r.returncode != 0 or not os.path.exists(out):
        return ["%s failed: %s" % (command[1], r.stderr.strip())]
    problems = []
    written = items(out)
    odd = [i for i, (_, length, _) in enumerate(written) if length % 2]
    if odd:
        problems.append("items %s are written at odd length" % odd)
    table = struct.unpack("<%dI" % (written[0][1] // 4), written[0][2]) if written else ()
    starts = [at for at, _, _ in written[1:]]
    if table and list(table) != starts:
        problems.append("offset table %s, fragments start at %s" % (list(table), starts))
    for f, (_, length, fragment) in enumerate(written[1:]):
        if length != len(fragment):
            problems.append("fragment %d is cut" % (f + 1))
    dump = subprocess.run(["dcmdump", out], capture_output=True, text=True)
    said = [line for line in (dump.stdout + dump.stderr).splitlines() if line.startswith(("W:", "E:", "F:"))]
    if dump.returncode != 0 or said:
        problems.append("dcmdump says: %s" % "; ".join(said or [dump.stderr.strip()]))
    want, why = decoded(decoder, src, work, name + "-source")
    if want is None:
        return problems + ["%s refuses the source: %s" % (decoder, why)]
    got, why = decoded(decoder, out, work, name)
    if got is None:
        return problems + ["%s refuses: %s" % (decoder, why)]
    if got.shape != want.shape:
        return problems + ["decoded shape %s" % (got.shape,)]
    for f in range(1 if edited else 0, FRAMES):
        if not np.array_equal(got[f], want[f]):
            problems.append("%s gives frame %d other than the source's" % (decoder, f + 1))
    if edited and np.array_equal(got[0], want[0]):
        problems.append("frame 1 was not inverted")
    return problems


def main():
    tool, work = sys.argv[1], sys.argv[2]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    grey = pixels()
    sources = [
        ("rle", RLE, [rle_frame(f) for f in grey], "dcmdrle"),
        ("jpeg-baseline", JPEG_BASELINE, [jpeg_frame(f) for f in grey], "dcmdjpeg"),
    ]
    bad, missing = 0, set()
    for name, syntax, frames, decoder in sources:
        if not shutil.which(decoder) or not shutil.which("dcmdump"):
            missing.update({decoder, "dcmdump"})
            print("not checked (no DCMTK): %s" % name)
            continue
        if not any(len(f) % 2 for f in frames):
            print("BAD %s: the source has no odd fragment" % name)
            bad += 1
            continue
        src = os.path.join(work, name + "-in.dcm")
        source(src, syntax, frames)
        for edited in (False, True):
            label = "%s %s" % (name, "inverted" if edited else "resaved")
            problems = check(tool, work, label.replace(" ", "-"), src, decoder, edited, env)
            if problems:
                bad += 1
                print("BAD %s: %s" % (label, "; ".join(problems)))
            else:
                print("ok:", label)
    return verdict(bad, missing)


if __name__ == "__main__":
    sys.exit(main())
