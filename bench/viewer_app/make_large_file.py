"""Writes an uncompressed multi-frame image of about MEGABYTES megabytes, its frames of ROWS x ROWS
16-bit pixels written a frame at a time (the file is never held whole), in Explicit VR Little
Endian, for the large-file memory benchmark.

usage: make_large_file.py OUT MEGABYTES [ROWS]   (ROWS defaults to 512)
"""
import struct
import sys

SECONDARY_CAPTURE = b"1.2.840.10008.5.1.4.1.1.7.3"
EXPLICIT_LE = b"1.2.840.10008.1.2.1"
UID = b"1.2.826.0.1.3680043.9.7433.8.1"


def element(group, elem, vr, value):
    if len(value) % 2:
        value += b"\0" if vr == b"UI" else b" "
    if vr in (b"OB", b"OW"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value


def main():
    out, megabytes = sys.argv[1], int(sys.argv[2])
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 512
    frame_bytes = rows * rows * 2
    # A native Pixel Data value is at most 4 GB less 2 bytes long (its length has 32 bits).
    frames = max(1, min(megabytes * 1048576, 0xFFFFFFFE) // frame_bytes)
    us = lambda v: struct.pack("<H", v)
    body = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", SECONDARY_CAPTURE) +
            element(0x0002, 0x0003, b"UI", UID) + element(0x0002, 0x0010, b"UI", EXPLICIT_LE))
    head = (b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(body))) + body +
            element(0x0008, 0x0016, b"UI", SECONDARY_CAPTURE) + element(0x0008, 0x0018, b"UI", UID) +
            element(0x0008, 0x0060, b"CS", b"OT") + element(0x0010, 0x0010, b"PN", b"LARGE^FILE") +
            element(0x0010, 0x0020, b"LO", b"LARGE2") + element(0x0020, 0x000D, b"UI", UID + b".1") +
            element(0x0020, 0x000E, b"UI", UID + b".2") + element(0x0028, 0x0002, b"US", us(1)) +
            element(0x0028, 0x0004, b"CS", b"MONOCHROME2") + element(0x0028, 0x0008, b"IS", b"%d" % frames) +
            element(0x0028, 0x0010, b"US", us(rows)) + element(0x0028, 0x0011, b"US", us(rows)) +
            element(0x0028, 0x0100, b"US", us(16)) + element(0x0028, 0x0101, b"US", us(12)) +
            element(0x0028, 0x0102, b"US", us(11)) + element(0x0028, 0x0103, b"US", us(0)) +
            struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OW", 0, frames * frame_bytes))
    # A ramp that differs from frame to frame, so that no two frames are the same picture.
    ramp = struct.pack("<%dH" % (rows * rows), *[(i % rows) * 8 for i in range(rows * rows)])
    with open(out, "wb") as f:
        f.write(head)
        for n in range(frames):
            f.write(ramp[2 * (n % rows):] + ramp[:2 * (n % rows)])


if __name__ == "__main__":
    main()
