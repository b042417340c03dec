#!/usr/bin/env bash
# Study-level C-FIND by patient name on the archive server beside Orthanc (the Debian package),
# both holding the same studies: N small objects (default 20,000), one study each, of N/5
# patients named as query_bench names them (SMITH0, JONES1, ...). The same findscu queries go to
# both, five runs of twenty queries on one association each (so the tool's start-up counts
# little; Nagle off on the tool's side as on the servers', or a delayed acknowledgement costs each
# query some 40 ms on both), and the best and mean times per query are printed side by side with the match
# counts. Run by hand; not part of the test suite.
#
#   bench/query/orthanc_names.sh [studies]
#
# TAVREN_BENCH_BEFORE, a second build folder (an earlier version's), queries that archive server
# too, holding the same studies, so that before and after are measured beside each other.
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK
# tools, the system Python with pydicom, and Orthanc (apt-get install orthanc).
#
# Figures (20,000 studies, best of five runs, the archive server's time over Orthanc's; target at
# most 0.75): 0.82 (name), 0.80 (date) and 1.08 (patient ID) were measured after the last
# round, 0.74, 0.69 and 0.87 before it. Beside each other in one run (load 10), before and after
# a cursor that finds its columns once per statement, and exact Patient IDs and names' parts
# read through indexes:
#   SMITH12*       before 0.44  after 0.40
#   *ITH120^ANN    before 0.73  after 0.72   (a leading wildcard reads every patient, as before)
#   *ITH12*        before 0.46  after 0.39
#   SMITH120^ANN   before 0.62  after 0.19
#   date, 1 month  before 0.63  after 0.48
#   patient ID     before 0.66  after 0.28
# After the store path's round (small pixels converted by the receipt, the owner spinning for the
# next request), beside the build before it in one run (load 5): SMITH12* 0.26 (before 0.19),
# *ITH120^ANN 0.70 (0.72), *ITH12* 0.29 (0.31), SMITH120^ANN 0.11 (0.11), date 0.32 (0.30),
# patient ID 0.12 (0.12): within the noise of single runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-20000}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }
command -v Orthanc >/dev/null || { echo "Orthanc is not installed (apt-get install orthanc)"; exit 1; }

. "$top/bench/server/bench_lib.sh"

mkdir -p "$work/in"
/usr/bin/python3 - "$work/in" "$count" <<'PY'
import sys
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
out, n = sys.argv[1], int(sys.argv[2])
names = ["SMITH", "JONES", "BROWN", "TAYLOR", "WILSON", "DAVIES", "EVANS", "THOMAS", "JOHNSON", "ROBERTS"]
patients = max(1, n // 5)
for s in range(n):
    p = s % patients
    ds = Dataset()
    ds.SOPClassUID, ds.SOPInstanceUID = "1.2.840.10008.5.1.4.1.1.7", f"1.2.826.0.1.3680043.9.7139.2.{s}"
    ds.PatientName, ds.PatientID = f"{names[p % 10]}{p}^ANN", f"P{p}"
    ds.PatientBirthDate, ds.PatientSex = "19500101", "F"
    ds.StudyInstanceUID = f"1.2.826.0.1.3680043.9.7139.1.{s}"
    ds.SeriesInstanceUID = f"1.2.826.0.1.3680043.9.7139.3.{s}"
    ds.StudyDate, ds.StudyTime = f"{2015 + s % 10}0{1 + s % 9}15", "080000"
    ds.StudyID, ds.AccessionNumber, ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "1", f"A{s}", "OT", "1", "1"
    ds.InstitutionName, ds.StudyDescription = "General Hospital", "BENCH"
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{out}/{s:06d}.dcm", write_like_original=False)
PY

send() {  # port
  TCP_NODELAY=1 dcmsend -aet BENCH -aec TAVREN 127.0.0.1 "$1" +sd "$work/in" >"$work/send.log" 2>&1 ||
    { echo "dcmsend failed:" >&2; tail -5 "$work/send.log" >&2; exit 1; }
}

start_tavren 1
ours=$port
/usr/bin/python3 -c "import sqlite3; c = sqlite3.connect('$data/db/DICOM.sqlite'); \
c.execute(\"INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('FINDSCU', '127.0.0.1', 11112)\"); c.commit()"
send "$ours"
if [ -n "${TAVREN_BENCH_BEFORE:-}" ]; then
  measured=$server
  server=$TAVREN_BENCH_BEFORE/bin/TavrenServer
  start_tavren 2
  server=$measured
  before=$port
  /usr/bin/python3 -c "import sqlite3; c = sqlite3.connect('$data/db/DICOM.sqlite'); \
c.execute(\"INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('FINDSCU', '127.0.0.1', 11112)\"); c.commit()"
  send "$before"
fi
ORTHANC_OPTIONS='"DicomAlwaysAllowFind": true,' start_orthanc
theirs=$port
send "$theirs"
echo "$count studies in each; load $(cut -d' ' -f1 /proc/loadavg)"

# Best and mean seconds per query over five findscu runs of twenty, and the matches of one
# query: "best mean matches".
time_find() {  # port keys...
  local port=$1
  shift
  local args=()
  for k in "$@"; do args+=(-k "$k"); done
  /usr/bin/python3 - "$port" "${args[@]}" <<'PY'
import subprocess, sys, time
port, keys = sys.argv[1], sys.argv[2:]
times, matches = [], 0
for _ in range(5):
    start = time.perf_counter()
    r = subprocess.run(["env", "TCP_NODELAY=1", "findscu", "-v", "-S", "--repeat", "20", "-aet", "FINDSCU", "-aec", "TAVREN", *keys,
                        "127.0.0.1", port], capture_output=True, text=True)
    times.append((time.perf_counter() - start) / 20)
    matches = (r.stdout + r.stderr).count("(Pending)") // 20
print(f"{min(times):.4f} {sum(times) / len(times):.4f} {matches}")
PY
}

printf '%-22s %-28s %-28s %s\n' query "TavrenServer best/mean" "Orthanc best/mean" "ours/theirs (best)"
row() {  # label keys...
  local label=$1
  shift
  read -r ob om on < <(time_find "$ours" "$@")
  read -r tb tm tn < <(time_find "$theirs" "$@")
  printf '%-22s %6s/%6s s %4s matches  %6s/%6s s %4s matches  %.2f' "$label" "$ob" "$om" "$on" "$tb" "$tm" "$tn" \
    "$(/usr/bin/python3 -c "print($ob / $tb)")"
  if [ -n "${before:-}" ]; then
    read -r bb bm bn < <(time_find "$before" "$@")
    printf '  before %6s/%6s s: %.2f' "$bb" "$bm" "$(/usr/bin/python3 -c "print($bb / $tb)")"
  fi
  echo
}
for q in "SMITH12*" "*ITH120^ANN" "*ITH12*" "SMITH120^ANN"; do
  row "$q" QueryRetrieveLevel=STUDY "PatientName=$q" StudyInstanceUID StudyDate
done
row "date one month" QueryRetrieveLevel=STUDY StudyDate=20200101-20200131 StudyInstanceUID PatientName
row "patient ID P120" QueryRetrieveLevel=STUDY PatientID=P120 StudyInstanceUID StudyDate PatientName
