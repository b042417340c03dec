#!/usr/bin/env bash
# Memory of the archive server while it stores large objects and files them in JPEG Lossless: one
# multi-frame CT object of about 600 MB from one sender, then four of about 210 MB from four
# senders at once, each time on a fresh server. Prints the seconds until the senders had their
# answers and until every file was in JPEG Lossless (.57), the server's peak memory against one
# object's size, and its resident memory once idle afterwards.
#
#   bench/server/store_large.sh
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK
# tools, the system Python with pydicom and numpy, and some 1.5 GB of disc in the work folder
# (TMPDIR). Run by hand; not part of the test suite.
#
# Figures (8 cores shared with other builds, load about 15):
#   before, converting in memory up to 256 MB: the 600 MB object kept as received (peak 39 MB);
#     four of 210 MB at once peaked at 1022 MB (4.87 of one object) and the server kept 393 MB
#     once idle (1.30 GB and 490 MB in an earlier measurement)
#   after, converting a frame at a time: the 600 MB object in .57 18.5 s after it was sent,
#     peak 51 MB (0.09 of the object), 51 MB once idle; four of 210 MB in .57 after 38 s, peak
#     86 MB (0.41 of one object), 86 MB once idle
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }

. "$top/bench/server/bench_lib.sh"

# Multi-frame objects of 512 x 512 16-bit frames, smooth with some noise as real slices are.
make_objects() {  # folder frames count uid-component
  /usr/bin/python3 - "$@" <<'PY'
import os, sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder, frames, count, tag = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
os.makedirs(folder, exist_ok=True)
y, x = np.mgrid[0:512, 0:512]
rng = np.random.default_rng(7)
base = (2048 + 900 * np.sin(x / 40.0) * np.cos(y / 55.0)).astype(np.int32)
stack = np.empty((frames, 512, 512), dtype=np.uint16)
for f in range(frames):
    stack[f] = np.clip(np.roll(base, f % 97, axis=1) + rng.integers(0, 24, (512, 512)), 0, 4095)
for n in range(count):
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.2.1"
    ds.SOPInstanceUID = f"1.2.826.0.1.3680043.9.7139.9.{tag}.{n}"
    ds.PatientName, ds.PatientID = f"LARGE^{tag}{n}", f"L{tag}{n}"
    ds.StudyInstanceUID = f"1.2.826.0.1.3680043.9.7139.7.{tag}.{n}"
    ds.SeriesInstanceUID = f"1.2.826.0.1.3680043.9.7139.8.{tag}.{n}"
    ds.StudyDate, ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "20240101", "CT", "1", "1"
    ds.Rows, ds.Columns, ds.NumberOfFrames = 512, 512, frames
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = stack.tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{folder}/{n}.dcm", write_like_original=False)
PY
}


# Every .dcm under the archive in .57?
all_converted() {  # data folder, count
  /usr/bin/python3 - "$1" "$2" <<'PY'
import glob, sys
import pydicom
files = glob.glob(f"{sys.argv[1]}/drives/**/*.dcm", recursive=True)
done = sum(pydicom.dcmread(f, stop_before_pixels=True).file_meta.TransferSyntaxUID == "1.2.840.10008.1.2.4.57"
           for f in files)
sys.exit(0 if len(files) == int(sys.argv[2]) and done == len(files) else 1)
PY
}

run() {  # label folder count
  local label=$1 folder=$2 count=$3 start answered converted senders=() pid size
  start_tavren "$label"
  pid=${pids[-1]}
  size=$(( $(stat -c %s "$folder/0.dcm") / 1024 ))
  start=$(date +%s.%N)
  for f in "$folder"/*.dcm; do
    TCP_NODELAY=1 storescu -aet BENCH -aec TAVREN 127.0.0.1 "$port" "$f" >"$work/$label-$(basename "$f").log" 2>&1 &
    senders+=($!)
  done
  for s in "${senders[@]}"; do wait "$s" || echo "a sender failed"; done
  answered=$(date +%s.%N)
  # At most ten minutes; the log tells what was kept as received.
  local waited=0 state="all in .57"
  until all_converted "$data" "$count"; do
    sleep 1
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || { state="NOT all in .57"; break; }
  done
  converted=$(date +%s.%N)
  sleep 5
  printf '%s: %d x %s MB; answered after %.1f s, %s after %.1f s; peak %s MB (%.2f of one object), %s MB once idle\n' \
    "$label" "$count" "$(mb "$size")" "$(/usr/bin/python3 -c "print($answered - $start)")" "$state" \
    "$(/usr/bin/python3 -c "print($converted - $start)")" "$(mb "$(memory "$pid" VmHWM)")" \
    "$(/usr/bin/python3 -c "print($(memory "$pid" VmHWM) / $size)")" "$(mb "$(memory "$pid" VmRSS)")"
  grep -h "Kept as received\|Stored as received" "$work/tavren$label.log" | head -3 || true
  kill -TERM "$pid"; wait "$pid" || true
  rm -rf "$work/tavren$label"
}

make_objects "$work/one" 1200 1 1
make_objects "$work/four" 420 4 2
run one "$work/one" 1
run four "$work/four" 4
