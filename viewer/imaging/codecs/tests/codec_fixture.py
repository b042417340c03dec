"""Builds one codec test case in a folder: the first fragment of a compressed frame
(frame.bin), the reference decode of the same file (reference.raw, samples interleaved,
host-order words for 16-bit data) and the image attributes with the compressed file's transfer syntax and photometric
interpretation (info.txt). JPEG files are made
with dcmcjpeg and decoded with dcmdjpeg, JPEG 2000 files made and decoded with gdcmconv.

usage: codec_fixture.py OUTDIR SOURCE [options...]
SOURCE is a generated native image (grey8, grey12, grey16, signed16, bits10, bits11, bits13,
bits15, rgb8; with "x2" after the kind, two frames) compressed with the given options, or file:PATH for an already compressed
file, which is used as it is. Options are dcmcjpeg's, or gdcmconv's after a first option
"j2k"; options written dcmdjpeg:OPTION go to dcmdjpeg.
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

ROWS, COLS = 45, 67  # neither a multiple of 8 nor of 16


def native(kind, path):
    frames = 2 if kind.endswith("x2") else 1
    kind = kind[:-2] if frames == 2 else kind
    bits_stored = {"grey8": 8, "rgb8": 8, "grey12": 12, "grey16": 16, "signed16": 16,
                   "bits10": 10, "bits11": 11, "bits13": 13, "bits15": 15}[kind]
    allocated = 8 if kind in ("grey8", "rgb8") else 16
    signed = kind == "signed16"
    rng = np.random.default_rng(len(kind))
    y, x = np.mgrid[0:ROWS, 0:COLS]
    top = (1 << bits_stored) - 1
    ramp = (x * 7 + y * 13) / (COLS * 7 + ROWS * 13)
    values = ramp * top * 0.9 + rng.integers(0, max(2, top // 20), size=ramp.shape)
    values = np.clip(values, 0, top).astype(np.int64)
    values[0, 0], values[-1, -1] = 0, top  # the extremes of the range
    if signed:
        values = values - (1 << 15)
    spp = 3 if kind == "rgb8" else 1
    if spp == 3:
        values = np.stack([values, top - values, (values * 3) % (top + 1)], axis=-1)
    if frames == 2:
        values = np.stack([values, np.flip(values, axis=1)])
    dtype = {(8, False): np.uint8, (16, False): np.uint16, (16, True): np.int16}[(allocated, signed)]

    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    if frames == 2:  # the multi-frame secondary capture classes: true colour, byte, word
        meta.MediaStorageSOPClassUID += ".4" if spp == 3 else (".2" if allocated == 8 else ".3")
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Modality = "OT"
    ds.PatientName = "Fixture^Jpeg"
    ds.PatientID = "JPEG1"
    ds.Rows, ds.Columns = ROWS, COLS
    ds.SamplesPerPixel = spp
    ds.PhotometricInterpretation = "RGB" if spp == 3 else "MONOCHROME2"
    if spp == 3:
        ds.PlanarConfiguration = 0
    if frames == 2:
        ds.NumberOfFrames = 2
    ds.BitsAllocated = allocated
    ds.BitsStored = bits_stored
    ds.HighBit = bits_stored - 1
    ds.PixelRepresentation = 1 if signed else 0
    ds.PixelData = values.astype(dtype).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def main():
    out, source = sys.argv[1], sys.argv[2]
    options = [o for o in sys.argv[3:] if not o.startswith("dcmdjpeg:")]
    decoder_options = [o[9:] for o in sys.argv[3:] if o.startswith("dcmdjpeg:")]
    if source.startswith("file:"):
        compressed = source[5:]
    else:
        plain = os.path.join(out, "native.dcm")
        native(source, plain)
        compressed = os.path.join(out, "compressed.dcm")
        if options[:1] == ["j2k"]:
            subprocess.run(["gdcmconv", "--j2k", *options[1:], plain, compressed], check=True)
        else:
            subprocess.run(["dcmcjpeg", *options, plain, compressed], check=True)
    ds = pydicom.dcmread(compressed)
    decoded = os.path.join(out, "decoded.dcm")
    if ds.file_meta.TransferSyntaxUID in ("1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"):
        subprocess.run(["gdcmconv", "--raw", compressed, decoded], check=True)
    else:
        subprocess.run(["dcmdjpeg", *decoder_options, compressed, decoded], check=True)

    frames = 1 if "NumberOfFrames" not in ds else int(ds.NumberOfFrames)
    frame = next(generate_pixel_data_frame(ds.PixelData, frames))
    with open(os.path.join(out, "frame.bin"), "wb") as f:
        f.write(frame)

    ref = pydicom.dcmread(decoded)
    spp = int(ref.SamplesPerPixel)
    raw = ref.PixelData
    count = int(ref.Rows) * int(ref.Columns)
    unit = int(ref.BitsAllocated) // 8
    size = count * spp * unit
    frame_data = []
    for i in range(frames):
        part = raw[i * size:(i + 1) * size]
        if spp == 3 and int(ref.get("PlanarConfiguration", 0)) == 1:
            planes = np.frombuffer(part, dtype=np.uint8 if unit == 1 else "<u2").reshape(3, count)
            part = planes.T.copy().tobytes()
        frame_data.append(part)
    with open(os.path.join(out, "reference.raw"), "wb") as f:
        f.write(frame_data[0])
    with open(os.path.join(out, "reference_all.raw"), "wb") as f:
        f.write(b"".join(frame_data))
    with open(os.path.join(out, "compressed.txt"), "w") as f:
        f.write(compressed)
    with open(os.path.join(out, "info.txt"), "w") as f:
        f.write("%d %d %d %d %d %s %s\n" % (int(ref.Rows), int(ref.Columns), spp,
                                           int(ref.BitsAllocated), int(ref.BitsStored),
                                           ds.file_meta.TransferSyntaxUID,
                                           ds.PhotometricInterpretation))


if __name__ == "__main__":
    main()
