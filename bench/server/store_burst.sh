#!/usr/bin/env bash
# Memory the archive server keeps after a burst of receipts: 50 associations at once, each
# sending two uncompressed data sets of 4 MB (a 1024 x 2048 16-bit frame each) by storescu.
# Prints the server's peak resident memory, its resident memory when the last sender had its
# answers, and then every second for ten seconds after that (the archive files them in JPEG
# Lossless meanwhile).
#
#   bench/server/store_burst.sh [associations] [data sets per association] [frames of 4 MB]
#                                                                        (default 50 2 1)
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK
# tools and the system Python with pydicom and numpy. Run by hand; not part of the test suite.
#
# Figures (8 cores shared with other builds, load about 20; resident memory):
#   before: 50 x 2 x 4 MB peaked at 507 MB and 662 MB (two runs) and kept 499 MB and 599 MB ten
#     seconds after the last answer (a pool of the C library's for each association's thread,
#     whose free end it never gives back)
#   after (four pools shared by every thread, what is free given back two seconds after the last
#     association ended and nothing is left to convert, a data set held in memory never given room
#     past the most it may hold): three runs peaked at 343, 248 and 235 MB and kept 115, 81 and
#     108 MB ten seconds after; 50 x 1 x 32 MB peaked at 233 MB and kept 150 MB
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
associations=${1:-50}
each=${2:-2}
frames=${3:-1}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }

. "$top/bench/server/bench_lib.sh"

/usr/bin/python3 - "$work/in" "$associations" "$each" "$frames" <<'PY'
import os, sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder, associations, each, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = np.random.default_rng(3)
y, x = np.mgrid[0:1024, 0:2048]
base = (2048 + 900 * np.sin(x / 40.0) * np.cos(y / 55.0)).astype(np.int32)
for a in range(associations):
    os.makedirs(f"{folder}/{a}", exist_ok=True)
    for n in range(each):
        ds = Dataset()
        ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        ds.SOPInstanceUID = f"1.2.826.0.1.3680043.9.7139.19.{a}.{n}"
        ds.PatientName, ds.PatientID = f"BURST^{a}", f"B{a}"
        ds.StudyInstanceUID = f"1.2.826.0.1.3680043.9.7139.17.{a}"
        ds.SeriesInstanceUID = f"1.2.826.0.1.3680043.9.7139.18.{a}"
        ds.StudyDate, ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "20240101", "CT", "1", str(n + 1)
        ds.Rows, ds.Columns = 1024, 2048
        if frames > 1:
            ds.NumberOfFrames = frames
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
        ds.PixelData = b"".join(
            np.clip(np.roll(base, a * 7 + n + f, axis=1) + rng.integers(0, 24, base.shape), 0, 4095).astype(np.uint16).tobytes()
            for f in range(frames))
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds.file_meta = meta
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(f"{folder}/{a}/{n}.dcm", write_like_original=False)
PY


start_tavren burst
pid=${pids[-1]}
echo "idle before: $(mb "$(memory "$pid" VmRSS)") MB"
senders=()
for a in $(seq 0 $((associations - 1))); do
  TCP_NODELAY=1 storescu -aet "BURST$a" -aec TAVREN 127.0.0.1 "$port" "$work/in/$a"/*.dcm >"$work/storescu-$a.log" 2>&1 &
  senders+=($!)
done
failed=0
for s in "${senders[@]}"; do wait "$s" || failed=$((failed + 1)); done
[ "$failed" -eq 0 ] || echo "$failed senders failed"
echo "$associations x $each x $((4 * frames)) MB answered: $(mb "$(memory "$pid" VmRSS)") MB resident, peak $(mb "$(memory "$pid" VmHWM)") MB"
for t in $(seq 1 10); do
  sleep 1
  echo "  ${t} s after: $(mb "$(memory "$pid" VmRSS)") MB"
done
echo "files: $(find "$data" -name '*.dcm' | wc -l)"
