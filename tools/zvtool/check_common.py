"""What the check scripts beside it share: a new Part 10 data set, and the exit code of a run."""
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian


def new_file(path, sop_class, sop_instance, syntax=ExplicitVRLittleEndian):
    """An empty data set for `path` whose meta header and SOP elements name one object."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = sop_instance
    meta.TransferSyntaxUID = syntax
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = sop_instance
    return ds


def verdict(bad, missing):
    """1 when a check failed; else 77 (naming them) when a tool a check needs is missing; else 0."""
    if bad:
        return 1
    if missing:
        print("missing: %s" % ", ".join(sorted(missing)))
        return 77
    return 0
