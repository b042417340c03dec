"""Writes a disc of many small images and its DICOMDIR, written byte by byte for speed: SERIES
folders S0001... of IMAGES files I0001... each (64 x 64, 16 bits), one patient and study, and
a DICOMDIR whose IMAGE records carry 13 elements each (Image Type, Content Date, Instance
Number, Rows and Columns beside the record's own), with true record offsets.

usage: make_large_disc.py FOLDER [SERIES [IMAGES [SIZE]]]   (defaults 150, 1000, 64)
"""
import os
import struct
import sys

CT = b"1.2.840.10008.5.1.4.1.1.2"
EXPLICIT_LE = b"1.2.840.10008.1.2.1"
ROOT = "1.2.826.0.1.3680043.9.7433.9"


def even(value, pad=b" "):
    return value + pad if len(value) % 2 else value


def element(group, elem, vr, value):
    if vr in (b"UI",):
        value = even(value, b"\0")
    elif vr not in (b"US", b"UL", b"OW", b"OB", b"SQ"):
        value = even(value)
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value


def us(value):
    return struct.pack("<H", value)


def ul(value):
    return struct.pack("<I", value)


def meta(sop_class, sop_instance, media=False):
    body = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", sop_class) +
            element(0x0002, 0x0003, b"UI", sop_instance) + element(0x0002, 0x0010, b"UI", EXPLICIT_LE) +
            element(0x0002, 0x0012, b"UI", b"1.2.826.0.1.3680043.9.7433.1"))
    return b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, b"UL", ul(len(body))) + body


def image(series, number, size, pixels):
    uid = ("%s.%d.%d" % (ROOT, series, number)).encode()
    ds = (element(0x0008, 0x0005, b"CS", b"ISO_IR 100") + element(0x0008, 0x0008, b"CS", b"ORIGINAL\\PRIMARY\\AXIAL") +
          element(0x0008, 0x0016, b"UI", CT) + element(0x0008, 0x0018, b"UI", uid) +
          element(0x0008, 0x0020, b"DA", b"20240101") + element(0x0008, 0x0023, b"DA", b"20240101") +
          element(0x0008, 0x0060, b"CS", b"CT") + element(0x0008, 0x103E, b"LO", b"Series %d" % series) +
          element(0x0010, 0x0010, b"PN", b"DISC^LARGE") + element(0x0010, 0x0020, b"LO", b"LARGE1") +
          element(0x0020, 0x000D, b"UI", ("%s.1" % ROOT).encode()) +
          element(0x0020, 0x000E, b"UI", ("%s.1.%d" % (ROOT, series)).encode()) +
          element(0x0020, 0x0011, b"IS", b"%d" % series) + element(0x0020, 0x0013, b"IS", b"%d" % number) +
          element(0x0028, 0x0002, b"US", us(1)) + element(0x0028, 0x0004, b"CS", b"MONOCHROME2") +
          element(0x0028, 0x0010, b"US", us(size)) + element(0x0028, 0x0011, b"US", us(size)) +
          element(0x0028, 0x0100, b"US", us(16)) + element(0x0028, 0x0101, b"US", us(12)) +
          element(0x0028, 0x0102, b"US", us(11)) + element(0x0028, 0x0103, b"US", us(0)) +
          element(0x7FE0, 0x0010, b"OW", pixels))
    return meta(CT, uid) + ds, uid


def item(elements):
    body = b"".join(elements)
    return struct.pack("<HHI", 0xFFFE, 0xE000, len(body)) + body


def record(kind, rest, next_offset=0, lower=0):
    return [element(0x0004, 0x1400, b"UL", ul(next_offset)), element(0x0004, 0x1410, b"US", us(0xFFFF)),
            element(0x0004, 0x1420, b"UL", ul(lower)), element(0x0004, 0x1430, b"CS", kind)] + rest


def main():
    folder = sys.argv[1]
    series_count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    images = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    size = int(sys.argv[4]) if len(sys.argv) > 4 else 64
    pixels = bytes(range(256)) * (size * size * 2 // 256) + b"\0" * (size * size * 2 % 256)
    # Records as (type, elements without the offsets, level); offsets are filled in a second pass.
    records = [(b"PATIENT", [element(0x0010, 0x0010, b"PN", b"DISC^LARGE"), element(0x0010, 0x0020, b"LO", b"LARGE1")], 0),
               (b"STUDY", [element(0x0008, 0x0020, b"DA", b"20240101"), element(0x0008, 0x0030, b"TM", b"101500"),
                           element(0x0020, 0x000D, b"UI", ("%s.1" % ROOT).encode()),
                           element(0x0020, 0x0010, b"SH", b"S1")], 1)]
    for s in range(1, series_count + 1):
        os.makedirs(os.path.join(folder, "S%04d" % s), exist_ok=True)
        records.append((b"SERIES", [element(0x0008, 0x0060, b"CS", b"CT"),
                                    element(0x0020, 0x000E, b"UI", ("%s.1.%d" % (ROOT, s)).encode()),
                                    element(0x0020, 0x0011, b"IS", b"%d" % s)], 2))
        for i in range(1, images + 1):
            data, uid = image(s, i, size, pixels)
            with open(os.path.join(folder, "S%04d" % s, "I%04d" % i), "wb") as out:
                out.write(data)
            records.append((b"IMAGE", [element(0x0004, 0x1500, b"CS", b"S%04d\\I%04d" % (s, i)),
                                       element(0x0004, 0x1510, b"UI", CT), element(0x0004, 0x1511, b"UI", uid),
                                       element(0x0004, 0x1512, b"UI", EXPLICIT_LE),
                                       element(0x0008, 0x0008, b"CS", b"ORIGINAL\\PRIMARY\\AXIAL"),
                                       element(0x0008, 0x0023, b"DA", b"20240101"),
                                       element(0x0020, 0x0013, b"IS", b"%d" % i),
                                       element(0x0028, 0x0010, b"US", us(size)),
                                       element(0x0028, 0x0011, b"US", us(size))], 3))
    head = meta(b"1.2.840.10008.1.3.10", ("%s.99" % ROOT).encode())
    top = lambda first: (element(0x0004, 0x1130, b"CS", b"LARGE") + element(0x0004, 0x1200, b"UL", ul(first)) +
                         element(0x0004, 0x1202, b"UL", ul(first)) + element(0x0004, 0x1212, b"US", us(0)))
    start = len(head) + len(top(0)) + 12
    sizes = [len(item(record(kind, rest))) for kind, rest, _ in records]
    offsets = []
    at = start
    for n in sizes:
        offsets.append(at)
        at += n
    # The next record of a level is the next one of that level before a record above it; the lower
    # one is the record that follows, when it is a level below.
    following = [0] * len(records)
    last_at_level = {}
    for k in range(len(records) - 1, -1, -1):
        level = records[k][2]
        following[k] = last_at_level.get(level, 0)
        for deeper in range(level + 1, 4):
            last_at_level.pop(deeper, None)
        last_at_level[level] = offsets[k]
    body = b"".join(item(record(kind, rest, following[k],
                                offsets[k + 1] if k + 1 < len(records) and records[k + 1][2] == level + 1 else 0))
                    for k, (kind, rest, level) in enumerate(records))
    with open(os.path.join(folder, "DICOMDIR"), "wb") as out:
        out.write(head + top(start) + struct.pack("<HH2sHI", 0x0004, 0x1220, b"SQ", 0, len(body)) + body)


if __name__ == "__main__":
    main()
