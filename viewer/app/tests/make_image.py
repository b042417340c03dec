#!/usr/bin/python3
"""Writes a small grey DICOM image for the viewer's tests.

make_image.py OUT [--rows N] [--cols N] [--frames N] [--bits 8|16] [--modality CT]
                  [--intercept X] [--slope X] [--instance N] [--ramp LO,HI] [--name TEXT]
                  [--set GGGG,EEEE,VR,VALUE ...] [--us-region X0,Y0,X1,Y1,UNITSX,UNITSY,DX,DY[,TYPE] ...]
                  [--overlay GGGG,ROWS,COLS,TYPE ...] [--colour rgb|palette|palette16]
                  [--pixel-measures shared|FRAME,ROW\\COL[,THICKNESS] ...] [--ellipse AX,AY]
Pixel values run as a ramp from LO to HI over each frame (frame f adds f). A region's TYPE is its
data type (1, tissue, when left out). Overlay planes hold a fixed pseudo-random pattern. --colour rgb writes 8-bit RGB pixels (red the ramp, green its
inverse, blue half of it); --colour palette writes 8-bit PALETTE COLOR indexes with 16-bit tables
(entry i: red i, green 255 - i, blue 7i mod 256); --colour palette16 writes 16-bit indexes
with 4096-entry 16-bit tables (entry i: red i / 16, green 255 - i / 16, blue 128).
--pixel-measures puts a Pixel Spacing into the Pixel Measures of the shared functional group
item, or of frame FRAME's (from 1) own item, as an enhanced image holds it (with a Slice Thickness
when one is given). --ellipse replaces the ramp by HI inside a centred ellipse of semi-axes AX
(columns) and AY (rows) and LO around it.
"""
import argparse

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

p = argparse.ArgumentParser()
p.add_argument("out")
p.add_argument("--rows", type=int, default=16)
p.add_argument("--cols", type=int, default=16)
p.add_argument("--frames", type=int, default=1)
p.add_argument("--bits", type=int, default=16)
p.add_argument("--modality", default="CT")
p.add_argument("--intercept")
p.add_argument("--slope")
p.add_argument("--instance")
p.add_argument("--ramp", default="0,4095")
p.add_argument("--name", default="TEST^PATIENT")
p.add_argument("--set", action="append", default=[])
p.add_argument("--us-region", action="append", default=[])
p.add_argument("--overlay", action="append", default=[])
p.add_argument("--colour", choices=("rgb", "palette", "palette16"))
p.add_argument("--pixel-measures", action="append", default=[])
p.add_argument("--ellipse")
# WHERE,CENTRE,WIDTH and WHERE,COSINES ("1\\0\\0\\0\\1\\0"): an enhanced image's Frame VOI LUT and
# Plane Orientation, WHERE "shared" or a frame number as in --pixel-measures.
p.add_argument("--frame-voi", action="append", default=[])
p.add_argument("--plane-orientation", action="append", default=[])
a = p.parse_args()

lo, hi = (int(v) for v in a.ramp.split(","))
ds = Dataset()
ds.file_meta = FileMetaDataset()
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
ds.PatientName = a.name
ds.PatientID = "123"
ds.PatientSex = "F"
ds.PatientBirthDate = "19700101"
ds.StudyID = "S1"
ds.StudyDate = "20240102"
ds.Modality = a.modality
ds.StudyInstanceUID = generate_uid()
ds.SeriesInstanceUID = generate_uid()
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.Rows = a.rows
ds.Columns = a.cols
ds.BitsAllocated = a.bits
ds.BitsStored = a.bits if a.bits == 8 else 12
ds.HighBit = ds.BitsStored - 1
ds.PixelRepresentation = 0
if a.frames > 1:
    ds.NumberOfFrames = a.frames
if a.intercept is not None:
    ds.RescaleIntercept = a.intercept
    ds.RescaleSlope = a.slope or "1"
if a.instance is not None:
    ds.InstanceNumber = a.instance
for item in a.set:
    g, e, vr, value = item.split(",", 3)
    ds.add_new((int(g, 16), int(e, 16)), vr, int(value) if vr in ("US", "SS", "UL", "SL") else value)
regions = []
for text in a.us_region:
    fields = text.split(",")
    x0, y0, x1, y1, ux, uy, dx, dy = fields[:8]
    item = Dataset()
    item.RegionSpatialFormat = 1
    item.RegionDataType = int(fields[8]) if len(fields) > 8 else 1
    item.RegionFlags = 0
    item.RegionLocationMinX0 = int(x0)
    item.RegionLocationMinY0 = int(y0)
    item.RegionLocationMaxX1 = int(x1)
    item.RegionLocationMaxY1 = int(y1)
    item.PhysicalUnitsXDirection = int(ux)
    item.PhysicalUnitsYDirection = int(uy)
    item.PhysicalDeltaX = float(dx)
    item.PhysicalDeltaY = float(dy)
    regions.append(item)
if regions:
    ds.SequenceOfUltrasoundRegions = regions
if a.pixel_measures or a.frame_voi or a.plane_orientation:
    shared, frames_items = Dataset(), [Dataset() for _ in range(a.frames)]

    def group(where):
        return shared if where == "shared" else frames_items[int(where) - 1]

    for text in a.pixel_measures:
        where, spacing, *thickness = text.split(",")
        measures = Dataset()
        measures.PixelSpacing = spacing.split("\\")
        if thickness:
            measures.SliceThickness = thickness[0]
        group(where).PixelMeasuresSequence = [measures]
    for text in a.frame_voi:
        where, centre, width = text.split(",")
        voi = Dataset()
        voi.WindowCenter, voi.WindowWidth = centre, width
        group(where).FrameVOILUTSequence = [voi]
    for text in a.plane_orientation:
        where, cosines = text.split(",")
        plane = Dataset()
        plane.ImageOrientationPatient = cosines.split("\\")
        group(where).PlaneOrientationSequence = [plane]
    ds.SharedFunctionalGroupsSequence = [shared]
    ds.PerFrameFunctionalGroupsSequence = frames_items
for n, item in enumerate(a.overlay):
    g, rows, cols, kind = item.split(",", 3)
    group, rows, cols = int(g, 16), int(rows), int(cols)
    plane = np.random.default_rng(7 + n).integers(0, 2, rows * cols).astype(np.uint8)
    data = np.packbits(plane, bitorder="little").tobytes()
    ds.add_new((group, 0x0010), "US", rows)
    ds.add_new((group, 0x0011), "US", cols)
    ds.add_new((group, 0x0040), "CS", kind)
    ds.add_new((group, 0x0050), "SS", [1, 1])
    ds.add_new((group, 0x0100), "US", 1)
    ds.add_new((group, 0x0102), "US", 0)
    ds.add_new((group, 0x3000), "OW", data + b"\0" * (len(data) % 2))
count = a.rows * a.cols
ramp = np.linspace(lo, hi, count).round().astype(np.int64)
if a.ellipse:
    ax, ay = (float(v) for v in a.ellipse.split(","))
    y, x = np.mgrid[0:a.rows, 0:a.cols]
    inside = ((x - (a.cols - 1) / 2) / ax) ** 2 + ((y - (a.rows - 1) / 2) / ay) ** 2 <= 1
    ramp = np.where(inside, hi, lo).astype(np.int64).ravel()
frames = [np.clip(ramp + f, 0, (1 << int(ds.BitsStored)) - 1) for f in range(a.frames)]
dtype = np.uint8 if a.bits == 8 else np.uint16
if a.colour == "palette16":
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
    frames = [np.clip(f, 0, 4095) for f in frames]
elif a.colour:
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
    frames = [np.clip(f, 0, 255) for f in frames]
if a.colour == "rgb":
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = 0
    frames = [np.stack([f, 255 - f, f // 2], axis=-1) for f in frames]
    dtype = np.uint8
elif a.colour == "palette":
    ds.PhotometricInterpretation = "PALETTE COLOR"
    i = np.arange(256)
    for name, table in (("Red", i), ("Green", 255 - i), ("Blue", (7 * i) % 256)):
        setattr(ds, name + "PaletteColorLookupTableDescriptor", [256, 0, 16])
        setattr(ds, name + "PaletteColorLookupTableData", (table * 257).astype("<u2").tobytes())
    dtype = np.uint8
elif a.colour == "palette16":
    ds.PhotometricInterpretation = "PALETTE COLOR"
    i = np.arange(4096)
    for name, table in (("Red", i // 16), ("Green", 255 - i // 16), ("Blue", np.full(4096, 128))):
        setattr(ds, name + "PaletteColorLookupTableDescriptor", [4096, 0, 16])
        setattr(ds, name + "PaletteColorLookupTableData", (table * 257).astype("<u2").tobytes())
    dtype = np.uint16
ds.PixelData = np.concatenate(frames).astype(dtype).tobytes()
ds.save_as(a.out, write_like_original=False)
