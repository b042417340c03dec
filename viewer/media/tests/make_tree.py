"""Writes the small study tree the media checks run on, and a series template.

usage: make_tree.py FOLDER TEMPLATE
Two patients; one study whose files have 512 and 256 rows; instance numbers 3, 1, 2 and -1;
one series UID with two series numbers; Body Part Examined HEAD, CHEST or absent.
"""
import os
import struct
import sys

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

CT = "1.2.840.10008.5.1.4.1.1.2"
ROOT = "1.2.826.0.1.3680043.9.7433"

# name, patient, study, series uid, series number, instance, rows, body part
FILES = [
    ("P1/SE1/IM3", 1, 1, 1, "1", "3", 512, "HEAD"),
    ("P1/SE1/IM1", 1, 1, 1, "1", "1", 512, "HEAD"),
    ("P1/SE1/IM2", 1, 1, 1, "1", "2", 512, None),
    ("P1/SE1/IMN", 1, 1, 1, "1", "-1", 512, "HEAD"),
    ("P1/SE1/IMC", 1, 1, 1, "1", "4", 512, "CHEST"),
    ("P1/SE2/IM1", 1, 1, 1, "2", "1", 512, "HEAD"),
    ("P1/SE3/IM1", 1, 1, 3, "3", "1", 256, "HEAD"),
    ("P2/IM1", 2, 2, 4, "1", "1", 512, "CHEST"),
]


def make(folder, name, patient, study, series, number, instance, rows, body):
    ds = Dataset()
    ds.SpecificCharacterSet = "ISO_IR 100"
    ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"]
    ds.SOPClassUID = CT
    ds.SOPInstanceUID = "%s.%d.%d.%s.%s" % (ROOT, study, series, number, instance.replace("-", "9"))
    ds.StudyDate = "2024010%d" % patient
    ds.StudyTime = "101500"
    ds.AccessionNumber = "A%d" % study
    ds.Modality = "CT"
    ds.Manufacturer = "Maker"
    ds.ReferringPhysicianName = ""
    ds.StudyDescription = "Study %d" % study
    ds.SeriesDescription = "Series %s" % number
    ds.PatientName = ["DOE^JANE", "ROE^RICHARD"][patient - 1]
    ds.PatientID = "P%d" % patient
    ds.PatientBirthDate = "19700101"
    ds.PatientSex = "F" if patient == 1 else "M"
    if body:
        ds.BodyPartExamined = body
    ds.StudyInstanceUID = "%s.%d" % (ROOT, study)
    ds.SeriesInstanceUID = "%s.%d.%d" % (ROOT, study, series)
    ds.StudyID = "S%d" % study
    ds.SeriesNumber = number
    ds.InstanceNumber = instance
    ds.FrameOfReferenceUID = "%s.%d.0" % (ROOT, study)
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = rows
    ds.Columns = rows
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 0
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    path = os.path.join(folder, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds.save_as(path, write_like_original=False)


def main_with(folder, template):
    for f in FILES:
        make(folder, *f)
    # A bare implicit-VR data set holding Body Part Examined (0018,0015) "HEAD".
    with open(template, "wb") as out:
        out.write(struct.pack("<HHI", 0x0018, 0x0015, 4) + b"HEAD")


if __name__ == "__main__":
    main_with(sys.argv[1], sys.argv[2])
