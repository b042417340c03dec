"""Makes damaged copies of encapsulated files: damage_frames.py MODE IN OUT.

native   IN is 8 or 12: four grey frames of 64x64 of that many stored bits, uncompressed

flip     16 bytes in the middle of frame 1's stream turned over (a JPEG marker is never made)
drop     the second fragment left out, the offset table listing the others
overrun  frame 1's RLE fragment runs on 128 bytes past its frame
invert   the middle third of frame 2's stream turned over bit by bit
zero     the middle third of frame 2's stream set to zero
"""
import sys

import pydicom
from pydicom.encaps import encapsulate, generate_pixel_data_frame

mode, source, target = sys.argv[1:4]
if mode == "native":
    import numpy
    from pydicom.dataset import FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid

    bits = int(source)
    ds = pydicom.Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.StudyInstanceUID, ds.SeriesInstanceUID = generate_uid(), generate_uid()
    ds.PatientName, ds.PatientID, ds.Modality = "Damaged^Frames", "DF1", "OT"
    ds.Rows = ds.Columns = 64
    ds.NumberOfFrames = 4
    ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.PixelRepresentation = 1, "MONOCHROME2", 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = (8, 8, 7) if bits == 8 else (16, 12, 11)
    y, x = numpy.mgrid[0:64, 0:64]
    top = (1 << bits) - 1
    # Each frame its own picture, with texture enough for a scan of some length.
    pictures = [((x * (f + 1) * 7 + y * 13 + (x * y) % 29 * 5) % (top + 1)) for f in range(4)]
    ds.PixelData = numpy.array(pictures, dtype=numpy.uint8 if bits == 8 else numpy.uint16).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(target, write_like_original=False)
    sys.exit(0)
ds = pydicom.dcmread(source)
frames = list(generate_pixel_data_frame(ds.PixelData, int(ds.get("NumberOfFrames", 1))))
if mode == "flip":
    data = bytearray(frames[0])
    middle = len(data) // 2
    for i in range(middle, middle + 16):
        turned = data[i] ^ 0x5A
        if turned != 0xFF and data[i] != 0xFF and data[i - 1] != 0xFF:
            data[i] = turned
    frames[0] = bytes(data)
elif mode == "drop":
    del frames[1]
elif mode in ("invert", "zero"):
    data = bytearray(frames[1])
    third = len(data) // 3
    for i in range(third, 2 * third):
        data[i] = data[i] ^ 0xFF if mode == "invert" else 0
    frames[1] = bytes(data)
elif mode == "overrun":
    frames[0] = frames[0] + b"\x81\x00"
ds.PixelData = encapsulate(frames, has_bot=True)
ds.save_as(target)
