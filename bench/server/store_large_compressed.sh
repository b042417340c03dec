#!/usr/bin/env bash
# Memory of the archive server while it files large compressed objects in JPEG Lossless: colour
# frames compressed without loss (RLE, JPEG-LS, the colour by plane), and frames of 96 MB (more
# than a frame decoded in memory may otherwise be) in RLE, lossless JPEG of the first predictor,
# JPEG-LS and JPEG 2000. Each is sent by storescu in its own syntax to a fresh server; prints the
# seconds until the stored file was in JPEG Lossless (.57), the server's peak memory, and whether
# dcmdjpeg and pydicom decode the stored file to the pixels sent. The stored image is then marked
# sent and the same file sent again: the line "received again unchanged" gives its mark after the
# receipt ("1": kept) and the peak memory since the start.
#
#   bench/server/store_large_compressed.sh [case ...]
#       cases: colour-rle colour-jls bigframes-rle bigframes-sv1 bigframes-jls bigframes-j2k
#       (default all)
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK
# tools (dcmcrle, dcmcjpls, dcmcjpeg, dcmdjpeg), gdcmconv (JPEG 2000), the system Python with
# pydicom and numpy, and some 4 GB of disc in the work folder (TMPDIR). Run by hand; not part
# of the test suite.
#
# Figures (8 cores shared with other builds and tests, load 10 to 20):
#   before: each was kept as received, or converted in memory where its file was at most 256 MB
#   after:  colour-rle, 100 frames of 1024 x 1024 RGB by plane, 269 MB: in .57 after 18.1 s and
#           51.7 s (two runs), peak 77 MB; colour-jls, the same in JPEG-LS, 269 MB: 81.0 s, peak
#           76 MB; bigframes-rle, 4 frames of 6000 x 8000 16-bit, 318 MB: 26.8 s, peak 55 MB;
#           bigframes-sv1, the same in .70, 224 MB: 7.3 s (its streams kept), peak 50 MB; every
#           one decoded by dcmdjpeg and pydicom to the pixels sent. The frame-at-a-time road of
#           uncompressed objects (store_large.sh) peaks at 51 MB for one object.
#   then, with frames decoded whole coded a strip at a time and JPEG-LS and JPEG 2000 frames of
#   96 MB decoded whole too: colour-rle and colour-jls peak at 61 MB; bigframes-jls, 249 MB,
#           before kept as received after an attempt in memory that peaked at 587 MB, now in .57
#           after 12.7 s, peak 271 MB; bigframes-j2k, 271 MB, before kept as received (peak
#           49 MB), now in .57 after 17.3 s, peak 314 MB; both decoded by dcmdjpeg and pydicom
#           to the pixels sent. Received again unchanged, every case keeps its mark (SyncStatus
#           1); the comparison peaks at 359 MB for bigframes-jls, 403 MB for bigframes-j2k
#           (496 MB before its large frames were read from the decoder's planes) and 199 MB for
#           bigframes-rle (360 MB before its frames were read a strip at a time), about 62 MB
#           for the others.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(colour-rle colour-jls bigframes-rle bigframes-sv1 bigframes-jls bigframes-j2k)

. "$top/bench/server/bench_lib.sh"

# Uncompressed sources with noise, so that their compressed forms stay large.
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
work = sys.argv[1]
rng = np.random.default_rng(9)
def make(name, n, rows, cols, frames, samples, bits, planar=0):
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = f"1.2.826.0.1.3680043.9.7139.51.{n}"
    ds.PatientName, ds.PatientID = f"LARGE^{name}", f"L{n}"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = ds.SOPInstanceUID + ".0", ds.SOPInstanceUID + ".1"
    ds.StudyDate, ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "20240101", "OT", "1", "1"
    ds.Rows, ds.Columns, ds.NumberOfFrames, ds.SamplesPerPixel = rows, cols, frames, samples
    ds.PhotometricInterpretation = "RGB" if samples == 3 else "MONOCHROME2"
    if samples == 3:
        ds.PlanarConfiguration = planar
    top = 255 if bits == 8 else 4095
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = bits, top.bit_length(), top.bit_length() - 1, 0
    y, x = np.mgrid[0:rows, 0:cols]
    base = (top / 2 + top / 3 * np.sin(x / 40.0) * np.cos(y / 55.0)).astype(np.int32)
    dtype = np.uint8 if bits == 8 else np.uint16
    parts = []
    for f in range(frames):
        frame = np.clip(np.roll(base, f * 3, axis=1) + rng.integers(0, top, base.shape), 0, top).astype(dtype)
        if samples == 3:
            frame = np.stack([frame, np.roll(frame, 5, axis=0), top - frame], axis=0 if planar else -1)
        parts.append(frame.tobytes())
    ds.PixelData = b"".join(parts)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{work}/{name}.dcm", write_like_original=False)
make("colour", 1, 1024, 1024, 100, 3, 8, planar=1)
make("bigframes", 2, 6000, 8000, 4, 1, 16)
PY
for c in "${cases[@]}"; do
  case $c in
    colour-rle | bigframes-rle) dcmcrle "$work/${c%%-*}.dcm" "$work/$c.dcm" ;;
    colour-jls | bigframes-jls) dcmcjpls "$work/${c%%-*}.dcm" "$work/$c.dcm" ;;
    bigframes-j2k) gdcmconv --j2k "$work/bigframes.dcm" "$work/$c.dcm" ;;
    bigframes-sv1) dcmcjpeg --encode-lossless-sv1 "$work/bigframes.dcm" "$work/$c.dcm" ;;
    *) echo "no case $c"; exit 1 ;;
  esac
done

for c in "${cases[@]}"; do
  # A copy received again is compared with the stored one, not disregarded.
  start_tavren "$c" chkDisregardDuplicates=0
  pid=${pids[-1]}
  case $c in *-rle) propose=-xr ;; *-jls) propose=-xt ;; *-j2k) propose=-xv ;; *) propose=-xs ;; esac
  start=$(date +%s.%N)
  storescu "$propose" -aec TAVREN 127.0.0.1 "$port" "$work/$c.dcm" >"$work/storescu-$c.log" 2>&1 || echo "storescu failed"
  state="NOT in .57"
  for _ in $(seq 1 600); do
    stored=$(find "$data/drives" -name '*.dcm' 2>/dev/null | head -1)
    if [ -n "$stored" ] && dcmdump -q -s +P TransferSyntaxUID "$stored" 2>/dev/null | grep -q "Process14\b\|Non-hierarchical:Process14"; then
      state="in .57"; break
    fi
    grep -q "Kept as received" "$work/tavren$c.log" && break
    sleep 1
  done
  printf '%s: %s MB, %s after %.1f s, peak %s MB\n' "$c" "$(( $(stat -c %s "$work/$c.dcm") / 1048576 ))" "$state" \
    "$(/usr/bin/python3 -c "print($(date +%s.%N) - $start)")" "$(mb "$(memory "$pid" VmHWM)")"
  grep -h "Kept as received\|Stored as received" "$work/tavren$c.log" | head -2 || true
  if [ "$state" = "in .57" ]; then
    dcmdjpeg "$stored" "$work/back.dcm"
    /usr/bin/python3 - "$work/${c%%-*}.dcm" "$work/back.dcm" "$stored" <<'PY' 2>/dev/null
import sys
import numpy as np
import pydicom
sent, back, stored = (pydicom.dcmread(p) for p in sys.argv[1:4])
pixels = sent.pixel_array
print("  dcmdjpeg decodes the pixels sent:", np.array_equal(back.pixel_array, pixels))
print("  pydicom decodes the first frame sent:", np.array_equal(stored.pixel_array[0], pixels[0]))
PY
  fi
  # Marked sent, then received again as it was sent.
  sent_mark() { /usr/bin/python3 -c "import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
if len(sys.argv) > 2: db.execute('UPDATE ImageTable SET SyncStatus = ?', (sys.argv[2],)); db.commit()
print(db.execute('SELECT SyncStatus FROM ImageTable').fetchone()[0])" "$data/db/DICOM.sqlite" "$@"; }
  sent_mark 1 >/dev/null
  storescu "$propose" -aec TAVREN 127.0.0.1 "$port" "$work/$c.dcm" >"$work/storescu-$c-again.log" 2>&1 || echo "storescu failed"
  printf '  received again unchanged: SyncStatus %s, peak %s MB\n' "$(sent_mark)" "$(mb "$(memory "$pid" VmHWM)")"
  kill -TERM "$pid"; wait "$pid" || true
  rm -rf "$work/tavren$c" "$work/back.dcm"
done
