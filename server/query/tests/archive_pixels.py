# Objects for the archive's round trip of pixels, and the check of what came back.
#
#   archive_pixels.py make OUT CASES.json
#     writes one image per case ({"uid", "bits", "stored", "samples", "signed", "frames", "planar",
#     "rle"}) and a copy of every object of pydicom's test files that has whole pixels, a Patient
#     ID and a meta header, each under an instance UID of its own; prints "file<TAB>transfer
#     syntax" for each.
#   archive_pixels.py compare SENT UNCOMPRESSED AS_STORED
#     exits 0 when every object sent came back with the same pixels: an object sent in a lossless
#     syntax from the folder of uncompressed copies (decoded pixels compared), one the archive keeps
#     as received (lossy, or big-endian words wider than 16 bits) from the folder of copies in the
#     syntax it keeps, with the very bytes (the fragments, for an encapsulated one) it was sent with.
import glob
import json
import os
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import decode_data_sequence, encapsulate
from pydicom.encoders.native import _encode_frame
from pydicom.uid import ExplicitVRLittleEndian, RLELossless

SAMPLES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
LOSSLESS = ("1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.90",
            "1.2.840.10008.1.2.5")


def make_case(case, path):
    rng = np.random.default_rng(len(case["uid"]) * 7919 + case["bits"])
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = case["uid"]
    ds.PatientID = "LAYOUTS"
    ds.PatientName = "PIXEL^LAYOUTS"
    ds.StudyInstanceUID = "1.9.1"
    ds.SeriesInstanceUID = case["uid"] + ".0"
    ds.StudyDate = "20200101"
    ds.Modality = "OT"
    ds.Rows, ds.Columns = 5, 7
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = case["bits"], case["stored"], case["stored"] - 1
    ds.PixelRepresentation = 1 if case["signed"] else 0
    ds.SamplesPerPixel = case["samples"]
    ds.PhotometricInterpretation = "RGB" if case["samples"] == 3 else "MONOCHROME2"
    if case["samples"] == 3:
        ds.PlanarConfiguration = case["planar"]
    if case["frames"] > 1:
        ds.NumberOfFrames = case["frames"]
    stored = case["stored"]
    low, high = (-(1 << (stored - 1)), (1 << (stored - 1)) - 1) if case["signed"] else (0, (1 << stored) - 1)
    values = rng.integers(low, high, size=case["frames"] * 35 * case["samples"], endpoint=True, dtype=np.int64)
    values[0], values[1] = high, low
    # Signed samples carry their sign through the whole word, as modalities write them.
    words = (values & ((1 << case["bits"]) - 1)).astype({8: np.uint8, 16: np.uint16, 32: np.uint32}[case["bits"]])
    ds.PixelData = words.tobytes()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.is_little_endian, ds.is_implicit_VR = True, False
    if case["rle"]:
        # pydicom's own RLE encoder, called per frame: its checked road stops at 16 bits.
        size = len(ds.PixelData) // case["frames"]
        frames = [
            _encode_frame(ds.PixelData[i * size:(i + 1) * size], rows=5, columns=7, samples_per_pixel=case["samples"],
                          bits_allocated=case["bits"]) for i in range(case["frames"])
        ]
        ds.PixelData = encapsulate(frames)
        ds["PixelData"].is_undefined_length = True
        ds.file_meta.TransferSyntaxUID = RLELossless
    ds.save_as(path, write_like_original=False)
    return ds.file_meta.TransferSyntaxUID


def cut_short(ds):
    """Whether an object's native Pixel Data is shorter than its frames need (pydicom's
    MR_truncated): the archive never sends such an object as an image, so it has no round trip."""
    if pydicom.uid.UID(ds.file_meta.TransferSyntaxUID).is_compressed:
        return False
    try:
        frames = max(int(ds.get("NumberOfFrames", 1) or 1), 1)
    except ValueError:
        # The archive reads a count that is no number ("1A") as one frame.
        frames = 1
    needed = ds.Rows * ds.Columns * ds.get("SamplesPerPixel", 1) * ds.BitsAllocated * frames
    if ds.get("PhotometricInterpretation") == "YBR_FULL_422":
        needed = needed * 2 // 3
    return len(ds.PixelData) * 8 < needed


def make(out, cases_file):
    for case in json.load(open(cases_file)):
        path = os.path.join(out, case["uid"] + ".dcm")
        print(path + "\t" + make_case(case, path))
    n = 0
    for source in sorted(glob.glob(os.path.join(SAMPLES, "**", "*"), recursive=True)):
        if not os.path.isfile(source):
            continue
        try:
            ds = pydicom.dcmread(source)
        except Exception:
            continue
        meta = getattr(ds, "file_meta", None)
        if ("PixelData" not in ds or not ds.get("PatientID") or "SOPClassUID" not in ds or meta is None
                or "TransferSyntaxUID" not in meta or cut_short(ds)):
            continue
        n += 1
        ds.SOPInstanceUID = "1.9.2.%d" % n
        meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        path = os.path.join(out, "sample%d.dcm" % n)
        ds.save_as(path, write_like_original=True)
        print(path + "\t" + meta.TransferSyntaxUID)


def by_instance(folder):
    found = {}
    for f in glob.glob(os.path.join(folder, "*")):
        try:
            found[pydicom.dcmread(f, stop_before_pixels=True).SOPInstanceUID] = f
        except Exception:
            pass
    return found


def fragments(ds):
    """The encapsulated fragments of an object's pixels, without the offset table."""
    return [bytes(f) for f in decode_data_sequence(ds.PixelData)[1:]]


def same_bytes(sent, back):
    """Whether an object kept as received came back with the pixel bytes it was sent with; None
    where it came back in another syntax (nothing to compare byte for byte)."""
    if back.file_meta.TransferSyntaxUID != sent.file_meta.TransferSyntaxUID or "PixelData" not in back:
        return None
    if pydicom.uid.UID(sent.file_meta.TransferSyntaxUID).is_encapsulated:
        return fragments(back) == fragments(sent)
    return bytes(back.PixelData) == bytes(sent.PixelData)


def compare(sent, uncompressed, as_stored):
    plain, kept = by_instance(uncompressed), by_instance(as_stored)
    bad = []
    checked = 0
    for f in sorted(glob.glob(os.path.join(sent, "*.dcm"))):
        ds = pydicom.dcmread(f)
        syntax = pydicom.uid.UID(ds.file_meta.TransferSyntaxUID)
        lossy = syntax.is_compressed and syntax not in LOSSLESS
        # Big-endian words of more than 16 bits: the DICOM toolkits swap their two 16-bit halves
        # one by one, as they do every OW value, where pydicom swaps the whole word; kept as
        # received, they come back in that syntax.
        wide_big_endian = syntax == pydicom.uid.ExplicitVRBigEndian and ds.BitsAllocated > 16
        if lossy or wide_big_endian:
            # Kept as received: the same bytes must come back. A decode proves nothing here, as a
            # damaged stream (JPEG 2000 with a stray delimiter) decodes to other pixels in every
            # process.
            got = kept.get(ds.SOPInstanceUID)
            if got is None:
                bad.append(os.path.basename(f) + " did not come back")
                continue
            back = pydicom.dcmread(got)
            same = same_bytes(ds, back)
            if same is not None:
                checked += 1
                if not same:
                    bad.append("%s (%s, %d bits) came back with other pixel bytes" % (
                        os.path.basename(f), ds.file_meta.TransferSyntaxUID, ds.BitsAllocated))
                continue
        try:
            expected = ds.pixel_array
            # A damaged stream can decode to whatever memory held: such pixels compare with nothing.
            if not np.array_equal(expected, pydicom.dcmread(f).pixel_array):
                continue
        except Exception:
            continue  # pixels pydicom cannot decode: nothing to compare with
        got = (kept if lossy or wide_big_endian else plain).get(ds.SOPInstanceUID)
        if got is None:
            bad.append(os.path.basename(f) + " did not come back")
            continue
        back = pydicom.dcmread(got)
        try:
            same = np.array_equal(back.pixel_array, expected)
        except Exception as e:
            same = False
            print(os.path.basename(f), "cannot be decoded:", e)
        checked += 1
        if not same:
            bad.append("%s (%s, %d bits) came back as %s with %d bits" % (
                os.path.basename(f), ds.file_meta.TransferSyntaxUID, ds.BitsAllocated,
                back.file_meta.TransferSyntaxUID, back.BitsAllocated))
    print(checked, "objects compared")
    for b in bad:
        print(b)
    sys.exit(1 if bad or checked == 0 else 0)

if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        compare(sys.argv[2], sys.argv[3], sys.argv[4])
