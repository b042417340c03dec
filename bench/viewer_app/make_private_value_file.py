"""Writes a 256 x 256 16-bit image whose header carries one private OB value of about MEGABYTES
megabytes (at most 4 GB less 2 bytes, its length having 32 bits) before its Pixel Data, in
Explicit VR Little Endian. The value is a hole in the file (it reads as zeros and takes no disc
space), so that a preview of a file of gigabytes is measured without writing them.

usage: make_private_value_file.py OUT MEGABYTES
"""
import struct
import sys

from make_large_file import EXPLICIT_LE, element

SECONDARY_CAPTURE = b"1.2.840.10008.5.1.4.1.1.7"
UID = b"1.2.826.0.1.3680043.9.7433.8.2"
ROWS = 256


def main():
    out, megabytes = sys.argv[1], int(sys.argv[2])
    length = min(megabytes * 1048576, 0xFFFFFFFE) & ~1
    us = lambda v: struct.pack("<H", v)
    meta = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", SECONDARY_CAPTURE) +
            element(0x0002, 0x0003, b"UI", UID) + element(0x0002, 0x0010, b"UI", EXPLICIT_LE))
    head = (b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta +
            element(0x0008, 0x0016, b"UI", SECONDARY_CAPTURE) + element(0x0008, 0x0018, b"UI", UID) +
            element(0x0008, 0x0060, b"CS", b"OT") + element(0x0010, 0x0010, b"PN", b"PRIVATE^VALUE") +
            element(0x0010, 0x0020, b"LO", b"PRIVATE1") + element(0x0020, 0x000D, b"UI", UID + b".1") +
            element(0x0020, 0x000E, b"UI", UID + b".2") + element(0x0028, 0x0002, b"US", us(1)) +
            element(0x0028, 0x0004, b"CS", b"MONOCHROME2") + element(0x0028, 0x0010, b"US", us(ROWS)) +
            element(0x0028, 0x0011, b"US", us(ROWS)) + element(0x0028, 0x0100, b"US", us(16)) +
            element(0x0028, 0x0101, b"US", us(12)) + element(0x0028, 0x0102, b"US", us(11)) +
            element(0x0028, 0x0103, b"US", us(0)) + element(0x0029, 0x0010, b"LO", b"BENCH") +
            struct.pack("<HH2sHI", 0x0029, 0x1010, b"OB", 0, length))
    ramp = struct.pack("<%dH" % (ROWS * ROWS), *[(i % ROWS) * 16 for i in range(ROWS * ROWS)])
    with open(out, "wb") as f:
        f.write(head)
        f.seek(length, 1)
        f.write(struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OW", 0, len(ramp)) + ramp)


if __name__ == "__main__":
    main()
