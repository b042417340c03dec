"""Frames for the decode benchmarks.
make_frames.py jpeg OUTDIR      -> one.dcm (1 frame) and many.dcm (101 frames), native 512 x 512
                                   16-bit CT-like frames, for dcmcjpeg
make_frames.py extract FILE OUT -> the first frame's fragment of an encapsulated FILE
make_frames.py extract-all FILE DIR -> every frame's fragment, as DIR/fN.j2k
"""
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

SIZE = 512


def frame(seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:SIZE, 0:SIZE]
    r = np.hypot(x - SIZE / 2, y - SIZE / 2)
    v = np.where(r < 200, 1040 + 30 * np.sin(x / 17.0) * np.cos(y / 23.0), 24.0)
    v = np.where((r > 185) & (r < 200), 2200.0, v)
    return np.clip(v + rng.normal(0, 12, v.shape), 0, 4095).astype(np.uint16)


def write(path, count):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7.3"  # multi-frame grey word SC
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = generate_uid(), generate_uid()
    ds.Modality, ds.PatientName, ds.PatientID = "OT", "Bench^Frame", "BENCH"
    ds.Rows = ds.Columns = SIZE
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.NumberOfFrames = count
    ds.PixelData = b"".join(frame(i).tobytes() for i in range(count))
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


if sys.argv[1] == "jpeg":
    write(sys.argv[2] + "/one.dcm", 1)
    write(sys.argv[2] + "/many.dcm", 101)
elif sys.argv[1] in ("extract", "extract-all"):
    ds = pydicom.dcmread(sys.argv[2])
    frames = generate_pixel_data_frame(ds.PixelData, int(ds.get("NumberOfFrames", 1)))
    if sys.argv[1] == "extract":
        with open(sys.argv[3], "wb") as f:
            f.write(next(frames))
    else:
        for i, data in enumerate(frames):
            with open("%s/f%d.j2k" % (sys.argv[3], i), "wb") as f:
                f.write(data)
