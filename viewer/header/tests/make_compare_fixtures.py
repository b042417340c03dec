"""Writes the small files the comparison dialog tests open: left.dcm, right.dcm."""
import os
import struct
import sys

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian


def save(ds, path):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.4"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


out = sys.argv[1]
left = Dataset()
left.StudyDate = "20240101"
left.PatientName = "AB"
left.add_new(0x00280010, "US", 0)  # placeholder replaced below
left[0x00280010].value = 3
left.add_new(0x00189219, "SS", 1)
left.add_new(0x00280034, "IS", "1")
item = Dataset()
item.CodeValue = "A"
left.ReferencedStudySequence = Sequence([item])
left.add_new(0x00187030, "FL", [1.5, 2.5])
left.add_new(0x00281201, "OW", b"\x00\x01")
left.add_new(0x00290010, "LO", "PRIV")
left[0x00280010].VR = "US"
left.add_new(0x00211010, "US", [1, 2, 3])
save(left, os.path.join(out, "left.dcm"))

right = Dataset()
right.StudyDate = "20240101"
right.StudyTime = "120000"
right.add_new(0x00280010, "US", 3)
right.add_new(0x00211010, "US", [1])
right.add_new(0x00187030, "FL", [1.5, 2.5])
right.add_new(0x00281201, "OW", b"\x00\x02")
save(right, os.path.join(out, "right.dcm"))
