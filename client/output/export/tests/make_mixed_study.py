"""Writes one study of five series as a modality and a report server make them: a CT, an MR in
JPEG Lossless, an MR in JPEG 2000, a multi-frame picture and a structured report. One Patient ID
and Study Instance UID, but the patient's name spelt two ways and the study described and the
institution named differently by series.

usage: make_mixed_study.py FOLDER
"""
import os
import subprocess
import sys

import pydicom
from pydicom.data import get_testdata_file

STUDY = "1.2.826.0.1.3680043.9.7433.48.1"


def put(source, name, number, patient_name, description, institution):
    ds = pydicom.dcmread(get_testdata_file(source))
    if source.startswith("SC_"):
        ds.decompress()  # stored as it is, uncompressed
    series = "%s.%d" % (STUDY, number)
    ds.PatientID = "P48"
    ds.PatientName = patient_name
    ds.StudyInstanceUID = STUDY
    ds.SeriesInstanceUID = series
    ds.SeriesNumber = number
    ds.InstanceNumber = 1
    ds.SOPInstanceUID = series + ".1"
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.StudyDescription = description
    ds.InstitutionName = institution
    ds.StudyDate = "20261201"
    ds.StudyTime = "101500"
    ds.StudyID = "S1"
    ds.AccessionNumber = "A48"
    path = os.path.join(sys.argv[1], name)
    ds.save_as(path)
    return path


os.makedirs(sys.argv[1], exist_ok=True)
put("CT_small.dcm", "ct.dcm", 1, "ROE^ANN", "CT HEAD", "General Hospital")
native = put("MR_small.dcm", "mr.dcm", 2, "Roe^Ann", "MR BRAIN", "Clinic B")
subprocess.run(["gdcmconv", "--jpeg", native, os.path.join(sys.argv[1], "mr_jpegll.dcm")], check=True)
os.remove(native)
put("MR_small_jp2klossless.dcm", "mr_j2k.dcm", 3, "Roe^Ann", "MR BRAIN", "Clinic C")
put("SC_rgb_rle_2frame.dcm", "mf.dcm", 4, "ROE^ANN", "", "General Hospital")
put("test-SR.dcm", "sr.dcm", 5, "ROE^ANN", "REPORT", "General Hospital")
