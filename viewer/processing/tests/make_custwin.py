#!/usr/bin/python3
"""Writes a window presets file (custwin.dat) for the presets tests.

make_custwin.py OUT [--magic1 TEXT] [--magic2 TEXT] [--version N] [--count N]
                    [--record NAME CENTRE WIDTH ...]
The count defaults to the number of records. Names are written in Windows-1252, cut to 255 bytes
and padded with NUL bytes to 256, as the viewer writes them.
"""
import argparse
import struct

p = argparse.ArgumentParser()
p.add_argument("out")
p.add_argument("--magic1", default="QUARNETIX")
p.add_argument("--magic2", default="CUSTWIN")
p.add_argument("--version", type=int, default=2)
p.add_argument("--count", type=int)
p.add_argument("--record", nargs=3, action="append", default=[])
a = p.parse_args()

count = len(a.record) if a.count is None else a.count
data = a.magic1.encode("ascii") + a.magic2.encode("ascii") + struct.pack("<ii", a.version, count)
for name, centre, width in a.record:
    raw = name.encode("cp1252")[:255]
    data += raw + b"\0" * (256 - len(raw)) + struct.pack("<ii", int(centre), int(width))
with open(a.out, "wb") as f:
    f.write(data)
