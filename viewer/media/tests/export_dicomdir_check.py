"""Checks the DICOMDIR of an export folder with pydicom.

usage: export_dicomdir_check.py ROOT IMAGES
One IMAGE record per DICOM file (IMAGES of them), each naming a file that exists under ROOT,
the File-set ID "DO_DICOM_DIR", and for the file without patient attributes a PATIENT record
with an empty name and a stand-in ID.
"""
import os
import sys
import warnings

import pydicom

root, images = sys.argv[1], int(sys.argv[2])
warnings.simplefilter("ignore")
ds = pydicom.dcmread(os.path.join(root, "DICOMDIR"))
if ds.FileSetID != "DO_DICOM_DIR":
    sys.exit("File-set ID %r" % ds.FileSetID)
records = ds.DirectoryRecordSequence
kinds = [r.DirectoryRecordType for r in records]
if kinds.count("IMAGE") != images:
    sys.exit("%d image records for %d files: %s" % (kinds.count("IMAGE"), images, kinds))
for r in records:
    if r.DirectoryRecordType != "IMAGE":
        continue
    parts = r.ReferencedFileID
    parts = [parts] if isinstance(parts, str) else list(parts)
    if ".." in parts:
        sys.exit("a record leaves the root: %s" % parts)
    path = os.path.join(root, *parts)
    if not os.path.isfile(path):
        sys.exit("no file %s" % path)
patients = [r for r in records if r.DirectoryRecordType == "PATIENT"]
if not any(p.PatientName == "" and p.PatientID.startswith("NOID") for p in patients):
    sys.exit("no patient record without patient data")
print("ok")
