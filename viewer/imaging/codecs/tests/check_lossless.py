"""Checks a lossless JPEG stream against the reference decoders: wraps it in a DICOM file
(.57 or .70), decodes that with dcmdjpeg and with pydicom, and compares both with the samples
the stream was made from.

usage: check_lossless.py STREAM SAMPLES ROWS COLUMNS SAMPLES_PER_PIXEL BITS_STORED SYNTAX
SAMPLES holds the original samples, interleaved, bytes or little-endian words. Exit status 0
when both decoders give them back; the differences are printed otherwise.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.uid import generate_uid


def main():
    stream_path, samples_path = sys.argv[1], sys.argv[2]
    rows, cols, spp, bits = (int(v) for v in sys.argv[3:7])
    syntax = sys.argv[7]
    allocated = 8 if bits <= 8 else 16
    dtype = np.uint8 if allocated == 8 else np.dtype("<u2")
    expected = np.fromfile(samples_path, dtype=dtype)
    stream = open(stream_path, "rb").read()

    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns, ds.SamplesPerPixel = rows, cols, spp
    ds.PhotometricInterpretation = "RGB" if spp == 3 else "MONOCHROME2"
    if spp == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = allocated, bits, bits - 1, 0
    ds.PixelData = encapsulate([stream])
    ds["PixelData"].VR = "OB"
    ds.is_little_endian, ds.is_implicit_VR = True, False

    failed = False
    with tempfile.TemporaryDirectory() as work:
        compressed = os.path.join(work, "compressed.dcm")
        decoded = os.path.join(work, "decoded.dcm")
        ds.save_as(compressed, write_like_original=False)
        subprocess.run(["dcmdjpeg", compressed, decoded], check=True)
        by_dcmtk = np.frombuffer(pydicom.dcmread(decoded).PixelData, dtype=dtype)[: expected.size]
        by_pydicom = pydicom.dcmread(compressed).pixel_array.reshape(-1).astype(dtype)
        for name, got in (("dcmdjpeg", by_dcmtk), ("pydicom", by_pydicom)):
            if got.size != expected.size or not np.array_equal(got, expected):
                diff = np.nonzero(got[: expected.size] != expected[: got.size])[0]
                print("%s differs at %d samples, first %s" % (name, diff.size, diff[:5]))
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
