#!/usr/bin/env bash
# Storing real-size slices: N CT images of 512 x 512, 12 bits, over one association from
# dcmsend, to the archive server (which files them in JPEG Lossless, .57, after its answer) sent uncompressed,
# sent already in .57, and sent again (all duplicates), beside storescp (files only) and Orthanc
# where it is installed. Prints the time of each run, the stored size against the received one,
# and checks that every image was indexed, filed in .57, and, when it came in .57, filed with
# its stream byte for byte.
#
#   bench/server/store_slices.sh [image count]     (default 200)
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK
# tools and the system Python with pydicom.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-200}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }

. "$top/bench/server/bench_lib.sh"

# Seconds for one dcmsend run of every file in a folder; Nagle off on the sending side too.
send_all() {
  local start end
  start=$(date +%s.%N)
  # dcmsend offers each file's own syntax first (storescu offers .57 files uncompressed).
  TCP_NODELAY=1 dcmsend -aet BENCH -aec TAVREN 127.0.0.1 "$1" "$2"/*.dcm >"$work/send.log" 2>&1 ||
    { echo "dcmsend failed:" >&2; tail -5 "$work/send.log" >&2; }
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print(f'{$end - $start:.3f}')"
}
bytes_in() { du -sb "$1" | cut -f1; }

mkdir -p "$work/raw" "$work/jpeg"
/usr/bin/python3 - "$work/raw" "$count" <<'PY'
import sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
out, n = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(1)
y, x = np.mgrid[0:512, 0:512]
r = np.hypot(x - 256, y - 256)
study, series = generate_uid(), generate_uid()
for i in range(n):
    v = np.where(r < 200, 1040 + 30 * np.sin(x / 17.0 + i / 9) * np.cos(y / 23.0), 24.0)
    v = np.where((r > 185) & (r < 200), 2200, v) + rng.normal(0, 12, v.shape)
    ds = Dataset()
    ds.SOPClassUID, ds.SOPInstanceUID = "1.2.840.10008.5.1.4.1.1.2", generate_uid()
    ds.PatientName, ds.PatientID, ds.PatientBirthDate, ds.PatientSex = "BENCH^SLICES", "B1", "19700101", "F"
    ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.StudyDate, ds.StudyTime = study, series, "20240102", "101500"
    ds.StudyID, ds.AccessionNumber, ds.Modality, ds.SeriesNumber = "S1", "A1", "CT", "1"
    ds.InstanceNumber = str(i + 1)
    ds.Rows = ds.Columns = 512
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.PixelData = np.clip(v, 0, 4095).astype(np.uint16).tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{out}/{i:05d}.dcm", write_like_original=False)
PY
for f in "$work"/raw/*.dcm; do dcmcjpeg +el +sv 1 "$f" "$work/jpeg/$(basename "$f")"; done
raw_bytes=$(bytes_in "$work/raw")
echo "$count slices of 512x512, 12 bits: $((raw_bytes / 1000000)) MB uncompressed, $(( $(bytes_in "$work/jpeg") / 1000000 )) MB in .57"

# The archive answers a store once the file as received and its rows are in place, and files
# it in .57 after the answer: seconds until every file is in .57 (at most two minutes).
wait_converted() {
  /usr/bin/python3 - "$1" "$count" <<'PY'
import glob, os, sys, time
import pydicom
data, n = sys.argv[1], int(sys.argv[2])
start = time.time()
while True:
    files = glob.glob(os.path.join(data, "drives", "**", "*.dcm"), recursive=True)
    done = sum(pydicom.dcmread(f, stop_before_pixels=True).file_meta.TransferSyntaxUID == "1.2.840.10008.1.2.4.57"
               for f in files)
    if (len(files) == n and done == n) or time.time() - start > 120:
        break
    time.sleep(0.05)
print(f"{time.time() - start:.2f}")
PY
}

# Every file filed in .57, one row each; with a folder of sent .57 files, the streams as sent.
check_filed() {
  /usr/bin/python3 - "$1" "$count" "${2:-}" <<'PY'
import glob, os, sqlite3, sys
import pydicom
from pydicom.encaps import generate_pixel_data_frame as frames
data, n, sent = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = sqlite3.connect(os.path.join(data, "db", "DICOM.sqlite")).execute("select count(*) from ImageTable").fetchone()[0]
files = glob.glob(os.path.join(data, "drives", "**", "*.dcm"), recursive=True)
bad = [f for f in files if pydicom.dcmread(f, stop_before_pixels=True).file_meta.TransferSyntaxUID != "1.2.840.10008.1.2.4.57"]
same = None
if sent:
    by_uid = {pydicom.dcmread(f).SOPInstanceUID: f for f in glob.glob(os.path.join(sent, "*.dcm"))}
    same = 0
    for f in files:
        a = pydicom.dcmread(f)
        b = pydicom.dcmread(by_uid[a.SOPInstanceUID])
        same += list(frames(a.PixelData)) == list(frames(b.PixelData))
size = sum(os.path.getsize(f) for f in files)
print(f"{rows} rows, {len(files)} files, {len(files) - len(bad)} in .57" +
      ("" if same is None else f", {same} streams byte for byte as sent") + f", {size}")
ok = rows == n and len(files) == n and not bad and (same is None or same == n)
sys.exit(0 if ok else 1)
PY
}

stop_last() { kill -TERM "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; }
report() {  # label seconds check-output [seconds until converted]
  local size=${3##*, }
  printf '%-44s %7.3f s  %s  stored %3.0f%% of received%s\n' "$1" "$2" "${3%, *}" \
    "$(/usr/bin/python3 -c "print(100 * $size / $raw_bytes)")" "${4:+, all in .57 $4 s after the last answer}"
}

start_tavren 1
t=$(send_all "$port" "$work/raw"); c=$(wait_converted "$data"); out=$(check_filed "$data") || { echo "raw: $out"; exit 1; }
report "TavrenServer, sent uncompressed" "$t" "$out" "$c"
t=$(send_all "$port" "$work/raw"); out=$(check_filed "$data") || { echo "again: $out"; exit 1; }
report "TavrenServer, the same again (duplicates)" "$t" "$out"
stop_last
start_tavren 2
t=$(send_all "$port" "$work/jpeg"); out=$(check_filed "$data" "$work/jpeg") || { echo ".57: $out"; exit 1; }
report "TavrenServer, sent in .57" "$t" "$out"
stop_last

port=$(free_port)
mkdir -p "$work/scp"
TCP_NODELAY=1 storescp -aet TAVREN -od "$work/scp" "$port" >"$work/scp.log" 2>&1 &
pids+=($!)
wait_echo "$port"
t=$(send_all "$port" "$work/raw")
stop_last
printf '%-44s %7.3f s  %s files\n' "storescp (files only), sent uncompressed" "$t" "$(find "$work/scp" -type f | wc -l)"
# Orthanc with its SQLite index (the Debian package); it stores the slices as received.
if start_orthanc; then
  t=$(send_all "$port" "$work/raw")
  stored=$(find "$work/orthanc" -type f ! -name 'index*' | wc -l)
  size=$(find "$work/orthanc" -type f ! -name 'index*' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  stop_last
  printf '%-44s %7.3f s  %s files  stored %3.0f%% of received\n' "Orthanc (SQLite index), sent uncompressed" "$t" \
    "$stored" "$(/usr/bin/python3 -c "print(100 * $size / $raw_bytes)")"
else
  echo "Orthanc: not installed here (apt-get install orthanc), not measured"
fi
