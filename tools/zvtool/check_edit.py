#!/usr/bin/python3
"""Turns a small image a quarter clockwise with `zvtool edit --rotate 90` in each transfer syntax
the viewer writes and checks the result: the DCMTK decoders, gdcmconv --raw and pydicom read it,
Rows and Columns are exchanged, the image attributes agree with the pixels written (colour models,
planar configuration, palettes turned into RGB where the syntax carries no palette), and the
pixels equal the turned source where the coding is lossless. A turned lossy image is written natively,
its pixels exactly the decoded source's turned (no further loss), still marked lossy.

    check_edit.py ZVTOOL WORKDIR [KIND]

KIND (grey, rgb, ybr or palette) limits the check to one source kind. Exit 1 when a check fails
(a conversion tool that fails counts), 77 when none failed but a conversion or reference tool is
missing, so that the test running it reports the tool missing rather than passing.
"""
import os
import shutil
import subprocess
import sys

import numpy as np
import pydicom
from check_common import new_file, verdict
from pydicom.pixel_data_handlers.util import apply_color_lut, convert_color_space
from pydicom.uid import ExplicitVRLittleEndian

# name, converter command (source, target), lossless, decoder that must accept the output
SYNTAXES = [
    ("explicit", None, True, None),
    ("implicit", ["dcmconv", "+ti"], True, None),
    ("big-endian", ["dcmconv", "+tb"], True, None),
    ("rle", ["dcmcrle"], True, ["dcmdrle"]),
    ("jpeg-lossless", ["dcmcjpeg", "+e1"], True, ["dcmdjpeg"]),
    ("jpeg-lossy", ["dcmcjpeg", "+ee"], False, ["dcmdjpeg"]),
    ("jpeg-baseline", ["dcmcjpeg", "+eb"], False, ["dcmdjpeg"]),
    ("jpeg2000", ["gdcmconv", "--j2k"], True, None),
]

# Syntaxes that lose: a changed image of one is written without a further loss, natively.
LOSSY = ("jpeg-lossy", "jpeg-baseline")

# Sources the converter cannot make: gdcmconv refuses to code YBR_FULL as JPEG 2000 and fails on
# palette images.
CANNOT_MAKE = {("ybr", "jpeg2000"), ("palette", "jpeg2000")}

KINDS = ("grey", "rgb", "ybr", "palette")


def source(path, kind, rows=6, columns=10):
    """Writes the native source; returns its pixels as the viewer shows them (grey values,
    or R, G, B)."""
    ds = new_file(path, "1.2.840.10008.5.1.4.1.1.7", "1.2.826.0.1.3680043.9.7433.2.9")
    ds.Modality = "OT"
    ds.ImageType = ["ORIGINAL", "PRIMARY"]
    ds.PatientOrientation = ["L", "P"]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.Rows, ds.Columns = rows, columns
    y, x = np.mgrid[0:rows, 0:columns]
    if kind in ("rgb", "ybr"):
        ds.SamplesPerPixel = 3
        ds.PlanarConfiguration = 0
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        pixels = np.stack([20 * x, 30 * y, 7 * x + 9 * y], axis=-1).astype(np.uint8)
        if kind == "ybr":
            ds.PhotometricInterpretation = "YBR_FULL"
            stored = convert_color_space(pixels, "RGB", "YBR_FULL")
            # What the viewer gets back from the stored Y, Cb, Cr.
            pixels = convert_color_space(stored, "YBR_FULL", "RGB")
        else:
            ds.PhotometricInterpretation = "RGB"
            stored = pixels
    elif kind == "palette":
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "PALETTE COLOR"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        stored = (x + 10 * y).astype(np.uint8)
        i = np.arange(256)
        for name, lut in (("Red", i * 3 % 256), ("Green", 255 - i), ("Blue", i * 7 % 256)):
            setattr(ds, name + "PaletteColorLookupTableDescriptor", [256, 0, 16])
            setattr(ds, name + "PaletteColorLookupTableData", (lut * 257).astype("<u2").tobytes())
        pixels = stored
    else:
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
        pixels = stored = (500 + 37 * y + 11 * x * x).astype(np.uint16)
    ds.PixelData = stored.tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
    return pixels


def as_rgb(ds, pixels):
    """Decoded pixels as R, G, B bytes whatever the model they were written in."""
    model = ds.PhotometricInterpretation
    if model == "PALETTE COLOR":
        return (apply_color_lut(pixels, ds) >> 8).astype(np.uint8)
    if model.startswith("YBR_FULL"):
        return convert_color_space(pixels, "YBR_FULL", "RGB")
    return pixels


def model_problems(kind, syntax, ds):
    """Image attributes the output must carry for the source kind in this syntax."""
    problems = []
    colour = kind != "grey"
    if kind == "palette" and syntax in ("explicit", "implicit", "big-endian", "rle"):
        want = ("PALETTE COLOR", 1, None)
    elif not colour:
        want = ("MONOCHROME2", 1, None)
    elif syntax in ("explicit", "implicit", "big-endian"):
        want = ("RGB", 3, 0)
    elif syntax == "rle":
        want = ("YBR_FULL" if kind == "ybr" else "RGB", 3, 1)
    elif syntax == "jpeg-lossless" or syntax in LOSSY:
        # A changed lossy image is written natively: RGB.
        want = ("RGB", 3, 0)
    else:
        want = ("YBR_RCT", 3, 0)
    got = (ds.PhotometricInterpretation, ds.SamplesPerPixel, ds.get("PlanarConfiguration") if want[2] is not None else None)
    if got != want:
        problems.append("attributes %s, want %s" % (got, want))
    if colour and want[0] != "PALETTE COLOR" and "RedPaletteColorLookupTableData" in ds:
        problems.append("palette LUTs left in a %s image" % want[0])
    return problems


def main():
    tool, work = sys.argv[1], sys.argv[2]
    kinds = sys.argv[3:4] or KINDS
    if any(kind not in KINDS for kind in kinds):
        print("unknown kind %s" % kinds[0])
        return 1
    bad = 0
    missing = set()
    for kind in kinds:
        bad += check_all(tool, work, kind, missing)
    return verdict(bad, missing)


def check_all(tool, work, kind, missing):
    native = os.path.join(work, "native.dcm")
    pixels = source(native, kind)
    bad = 0
    for syntax, convert, lossless, decoder in SYNTAXES:
        name = kind + "-" + syntax
        src = os.path.join(work, name + "-in.dcm")
        out = os.path.join(work, name + "-out.dcm")
        if (kind, syntax) in CANNOT_MAKE:
            print("not checked (%s cannot make it): %s" % (convert[0], name))
            continue
        if convert is None:
            shutil.copy(native, src)
        elif shutil.which(convert[0]) is None:
            print("not checked (no %s): %s" % (convert[0], name))
            missing.add(convert[0])
            continue
        elif subprocess.run(convert + [native, src], capture_output=True).returncode != 0:
            bad += 1
            print("BAD %s: %s cannot make the source" % (name, convert[0]))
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
                    missing.add(check[0])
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
                want_syntax = ExplicitVRLittleEndian if syntax in LOSSY else pydicom.dcmread(src).file_meta.TransferSyntaxUID
                if str(ds.file_meta.TransferSyntaxUID) != str(want_syntax):
                    problems.append("transfer syntax %s" % ds.file_meta.TransferSyntaxUID)
                problems += model_problems(kind, syntax, ds)
                # Turned pixels are another image: a new instance, marked derived.
                if ds.SOPInstanceUID == pydicom.dcmread(src).SOPInstanceUID:
                    problems.append("turned copy keeps the SOP Instance UID")
                if ds.file_meta.MediaStorageSOPInstanceUID != ds.SOPInstanceUID:
                    problems.append("file meta names another instance")
                if "ImageType" not in ds or ds.ImageType[0] != "DERIVED":
                    problems.append("Image Type %s" % ds.get("ImageType"))
                if lossless:
                    # The viewer shows the samples of a lossless JPEG as coded, so YBR_FULL ones are
                    # not turned into RGB on the way in and cannot come out equal.
                    if not (kind == "ybr" and syntax == "jpeg-lossless"):
                        back = pydicom.dcmread(decoded)
                        got = back.pixel_array
                        want = np.rot90(pixels, -1)
                        if kind == "palette" and back.PhotometricInterpretation != "PALETTE COLOR":
                            want = np.rot90(as_rgb(pydicom.dcmread(native), pixels), -1)
                        elif kind != "grey" and kind != "palette":
                            got = as_rgb(back, got)
                        # YBR samples are whole numbers (written truncated): a trip through them moves
                        # a value by a few steps.
                        slack = 3 if kind == "ybr" or back.PhotometricInterpretation == "YBR_FULL" else 0
                        if got.shape != want.shape or np.abs(got.astype(int) - want.astype(int)).max() > slack:
                            problems.append("pixels differ from the turned source")
                        if kind == "palette" and back.PhotometricInterpretation == "PALETTE COLOR":
                            src = pydicom.dcmread(native)
                            if back.RedPaletteColorLookupTableData != src.RedPaletteColorLookupTableData:
                                problems.append("palette LUT changed")
                else:
                    if ds.get("LossyImageCompression") != "01":
                        problems.append("Lossy Image Compression not 01")
                    # No further loss: the source's pixels as the decoder gives them, turned.
                    reference = os.path.join(work, name + "-reference.dcm")
                    if subprocess.run(decoder + [src, reference], capture_output=True).returncode != 0:
                        problems.append("%s refuses the source" % decoder[0])
                    else:
                        ref = pydicom.dcmread(reference)
                        want = np.rot90(as_rgb(ref, ref.pixel_array), -1)
                        got = as_rgb(ds, ds.pixel_array)
                        if got.shape != want.shape or not np.array_equal(got, want):
                            problems.append("pixels differ from the turned decoded source")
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
