#!/usr/bin/python3
"""Turns a small image a quarter clockwise with `zvtool edit --rotate 90` in each transfer syntax
the viewer writes and checks the result: the DCMTK decoders, gdcmconv --raw and pydicom read it,
Rows and Columns are exchanged, and the pixels equal the turned source where the coding is lossless.

    check_edit.py ZVTOOL WORKDIR
"""
import os
import shutil
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

# name, converter command (source, target), lossless, decoder that must accept the output
SYNTAXES = [
    ("explicit", None, True, None),
    ("implicit", ["dcmconv", "+ti"], True, None),
    ("rle", ["dcmcrle"], True, ["dcmdrle"]),
    ("jpeg-lossless", ["dcmcjpeg", "+e1"], True, ["dcmdjpeg"]),
    ("jpeg-lossy", ["dcmcjpeg", "+ee"], False, ["dcmdjpeg"]),
    ("jpeg-baseline", ["dcmcjpeg", "+eb"], False, ["dcmdjpeg"]),
    ("jpeg2000", ["gdcmconv", "--j2k", "--lossless"], True, None),
]


def source(path, colour, rows=6, columns=10):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.9.7433.2.9"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.PatientOrientation = ["L", "P"]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.Rows, ds.Columns = rows, columns
    y, x = np.mgrid[0:rows, 0:columns]
    if colour:
        ds.SamplesPerPixel = 3
        ds.PhotometricInterpretation = "RGB"
        ds.PlanarConfiguration = 0
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        pixels = np.stack([20 * x, 30 * y, 7 * x + 9 * y], axis=-1).astype(np.uint8)
    else:
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
        pixels = (500 + 37 * y + 11 * x * x).astype(np.uint16)
    ds.PixelData = pixels.tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
    return pixels


def main():
    tool, work = sys.argv[1], sys.argv[2]
    bad = 0
    for colour in (False, True):
        bad += check_all(tool, work, colour)
    return 1 if bad else 0


def check_all(tool, work, colour):
    native = os.path.join(work, "native.dcm")
    pixels = source(native, colour)
    bad = 0
    for name, convert, lossless, decoder in SYNTAXES:
        name = ("rgb-" if colour else "grey-") + name
        src = os.path.join(work, name + "-in.dcm")
        out = os.path.join(work, name + "-out.dcm")
        if convert is None:
            shutil.copy(native, src)
        elif shutil.which(convert[0]) is None:
            print("skip (no %s): %s" % (convert[0], name))
            continue
        elif subprocess.run(convert + [native, src], capture_output=True).returncode != 0:
            print("skip (conversion failed): %s" % name)
            continue
        problems = []
        r = subprocess.run([tool, "edit", src, out, "--rotate", "90"], capture_output=True, text=True)
        if r.returncode != 0:
            problems.append("edit failed: " + r.stderr.strip())
        else:
            # Pixels are compared as the decoder that must accept the file gives them back.
            decoded = out
            for check in ([decoder] if decoder else []) + [["gdcmconv", "--raw"]]:
                target = os.path.join(work, "%s-%s.dcm" % (name, check[0]))
                if not shutil.which(check[0]):
                    continue
                if subprocess.run(check + [out, target], capture_output=True).returncode != 0:
                    problems.append("%s refuses" % check[0])
                elif check is decoder:
                    decoded = target
            try:
                ds = pydicom.dcmread(out)
                if (ds.Rows, ds.Columns) != (pixels.shape[1], pixels.shape[0]):
                    problems.append("size %dx%d" % (ds.Columns, ds.Rows))
                if (ds.Rows, ds.Columns) == (pixels.shape[1], pixels.shape[0]) and list(ds.PatientOrientation) != ["A", "L"]:
                    problems.append("patient orientation %s" % list(ds.PatientOrientation))
                if str(ds.file_meta.TransferSyntaxUID) != str(pydicom.dcmread(src).file_meta.TransferSyntaxUID):
                    problems.append("transfer syntax %s" % ds.file_meta.TransferSyntaxUID)
                if lossless:
                    got = pydicom.dcmread(decoded).pixel_array
                    want = np.rot90(pixels, -1)
                    if not np.array_equal(got, want):
                        problems.append("pixels differ from the turned source")
                elif ds.get("LossyImageCompression") != "01":
                    problems.append("Lossy Image Compression not 01")
            except Exception as e:  # noqa: BLE001
                problems.append("pydicom: %s" % e)
        if problems:
            bad += 1
            print("BAD %s: %s" % (name, "; ".join(problems)))
        else:
            print("ok:", name)
    return bad


if __name__ == "__main__":
    sys.exit(main())
