# Writes small DICOM images for the archive server tests.
# Usage: make_images.py IMAGES.json  -- a list of {"file": path, "attrs": {keyword: value}, "pixels": bool,
# "remove": [keyword, ...], "colour": planar}. Values not given get defaults of a small CT image; a value
# {"bytes": text} is stored as the text's UTF-8 bytes (OB elements such as an encapsulated document);
# "colour" makes the pixels RGB with that Planar Configuration.
import json
import sys

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

CT = "1.2.840.10008.5.1.4.1.1.2"

for entry in json.load(open(sys.argv[1])):
    ds = Dataset()
    ds.SOPClassUID = CT
    ds.SOPInstanceUID = generate_uid()
    ds.PatientName = "DOE^JOHN"
    ds.PatientID = "P1"
    ds.PatientBirthDate = "19700101"
    ds.PatientSex = "M"
    ds.StudyInstanceUID = "1.2.3"
    ds.SeriesInstanceUID = "1.2.3.1"
    ds.StudyDate = "20220307"
    ds.StudyTime = "101500"
    ds.StudyID = "S1"
    ds.AccessionNumber = "A1"
    ds.Modality = "CT"
    ds.SeriesNumber = "2"
    ds.InstanceNumber = "7"
    ds.StudyDescription = "HEAD"
    ds.InstitutionName = "General Hospital"
    for k, v in entry.get("attrs", {}).items():
        setattr(ds, k, v["bytes"].encode() if isinstance(v, dict) else v)
    for k in entry.get("remove", []):
        if k in ds:
            delattr(ds, k)
    if entry.get("colour") is not None:
        ds.Rows = 16
        ds.Columns = 16
        ds.BitsAllocated = 8
        ds.BitsStored = 8
        ds.HighBit = 7
        ds.PixelRepresentation = 0
        ds.SamplesPerPixel = 3
        ds.PhotometricInterpretation = "RGB"
        ds.PlanarConfiguration = entry["colour"]
        ds.PixelData = (np.arange(768, dtype=np.uint16) * 7 % 256).astype(np.uint8).tobytes()
    elif entry.get("pixels", True):
        ds.Rows = 16
        ds.Columns = 16
        ds.BitsAllocated = 16
        ds.BitsStored = 12
        ds.HighBit = 11
        ds.PixelRepresentation = 0
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.PixelData = (np.arange(256, dtype=np.uint16) * 13 % 4096).tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(entry["file"], write_like_original=False)
