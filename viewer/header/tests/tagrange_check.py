"""Checks `zvtool tagrange` against pydicom's reading of the same files.

Usage: tagrange_check.py ZVTOOL WORKDIR

For every element pydicom finds (sequence items included) the value offset must equal pydicom's
value_tell, the tag offset must point at the element's own tag number (and, in explicit VR, at its
VR), and the length must equal the file's length field, or for an undefined length reach to the
start of the next element. Damaged files must give ranges inside the file or an error.
"""
import os
import struct
import subprocess
import sys

import pydicom
from pydicom.dataelem import RawDataElement

ZVTOOL, WORK = sys.argv[1], sys.argv[2]
FILES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
failures = []


def ranges(path):
    out = subprocess.run([ZVTOOL, "tagrange", path], capture_output=True, text=True)
    rows = []
    for line in out.stdout.splitlines():
        depth, tag, t, v, n, last = line.split()
        g, e = tag.strip("()").split(",")
        rows.append((int(depth), int(g, 16), int(e, 16), int(t), int(v), int(n), int(last)))
    return out.returncode, rows, out.stderr


def walk(ds, depth, out, implicit, base=0, item_tell=None):
    for tag in sorted(ds._dict.keys()):
        raw = ds._dict[tag]
        if isinstance(raw, RawDataElement):
            tell, length, vr = raw.value_tell, raw.length, raw.VR
        else:
            tell, length, vr = raw.file_tell, None, raw.VR
        # Elements of an item that pydicom read from its sequence's bytes count from that value.
        if item_tell is not None and tell < item_tell:
            tell += base
        out.append((depth, tag.group, tag.element, tell, length, vr))
        if vr is None and implicit:
            vr = pydicom.datadict.dictionary_VR(tag) if pydicom.datadict.dictionary_has_tag(tag) else None
        if vr == "SQ" or (implicit and length == 0xFFFFFFFF and tag != 0x7FE00010):
            for item in ds[tag].value:
                out.append((depth + 1, 0xFFFE, 0xE000, item.seq_item_tell + 8, None, None))
                walk(item, depth + 2, out, implicit, tell, item.seq_item_tell)


def check(name, path):
    data = open(path, "rb").read()
    ds = pydicom.dcmread(path, force=True)
    implicit = ds.is_implicit_VR
    expected = []
    walk(ds.file_meta, 0, expected, False)
    walk(ds, 0, expected, implicit)
    status, rows, err = ranges(path)
    if status != 0:
        failures.append(f"{name}: exit {status}: {err}")
        return
    # Pydicom has no elements for the fragments of encapsulated Pixel Data.
    ours = []
    inside_pixels = None
    for r in rows:
        if inside_pixels is not None and r[0] > inside_pixels:
            continue
        inside_pixels = r[0] if (r[1], r[2]) == (0x7FE0, 0x0010) else None
        ours.append(r)
    got = [(d, g, e, v) for d, g, e, t, v, n, l in ours]
    want = [(d, g, e, v) for d, g, e, v, _, _ in expected]
    if got != want:
        at = next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want)))
        failures.append(f"{name}: element {at} differs: {got[at:at + 3]} against pydicom's {want[at:at + 3]}")
        return
    fmt = "<HH" if ds.is_little_endian else ">HH"
    for i, ((d, g, e, t, v, n, last), (_, _, _, _, length, vr)) in enumerate(zip(ours, expected)):
        where = f"{name} ({g:04X},{e:04X}) at {t}"
        if data[t:t + 4] != struct.pack(fmt if g != 2 else "<HH", g, e):
            failures.append(f"{where}: the tag offset does not point at the tag")
        explicit = g == 2 or (not implicit and g != 0xFFFE)
        if explicit and vr and data[t + 4:t + 6] != vr.encode():
            failures.append(f"{where}: no VR {vr} after the tag")
        if last != v + n - 1 or last >= len(data):
            failures.append(f"{where}: last byte {last} outside the file or the value")
        if length is not None and length != 0xFFFFFFFF and n != length:
            failures.append(f"{where}: length {n}, the file says {length}")
        if length == 0xFFFFFFFF:
            following = [r for r in ours[i + 1:] if r[0] <= d]
            if following and following[0][3] != last + 1:
                failures.append(f"{where}: undefined length ends at {last}, the next element starts at {following[0][3]}")


def damaged(name, path):
    size = os.path.getsize(path)
    status, rows, err = ranges(path)
    if status != 0:
        if not err.strip():
            failures.append(f"{name}: failed without a message")
        return
    for r in rows:
        if r[3] < 0 or r[6] >= size:
            failures.append(f"{name}: range {r} outside the file of {size} bytes")


def main():
    fixtures = ["CT_small.dcm", "MR_small_implicit.dcm", "nested_priv_SQ.dcm", "priv_SQ.dcm",
                "JPEG2000.dcm", "MR_small_bigendian.dcm"]
    for name in fixtures:
        check(name, os.path.join(FILES, name))
    # A sequence and its items with undefined lengths, written by pydicom itself.
    ds = pydicom.dcmread(os.path.join(FILES, "CT_small.dcm"))
    item = pydicom.Dataset()
    item.CodeValue = "X1"
    inner = pydicom.Dataset()
    inner.CodeMeaning = "inner"
    item.ConceptNameCodeSequence = [inner]
    ds.ConceptCodeSequence = [item, pydicom.Dataset()]
    undefined = os.path.join(WORK, "undefined.dcm")
    ds.save_as(undefined, write_like_original=False)
    for elem in ds.iterall():
        if elem.VR == "SQ":
            elem.is_undefined_length = True
    for seq_item in ds.ConceptCodeSequence:
        seq_item.is_undefined_length_sequence_item = True
    ds.save_as(undefined, write_like_original=True)
    check("undefined", undefined)
    for name in ["MR_truncated.dcm", "rtplan_truncated.dcm"]:
        damaged(name, os.path.join(FILES, name))
    # A length that points past the end of the file.
    data = bytearray(open(os.path.join(FILES, "CT_small.dcm"), "rb").read())
    at = data.find(b"\x10\x00\x10\x00PN")
    data[at + 6:at + 8] = struct.pack("<H", 0xFFF0)
    broken = os.path.join(WORK, "broken.dcm")
    open(broken, "wb").write(data)
    damaged("broken", broken)
    if failures:
        print("\n".join(failures))
        sys.exit(1)


main()
