#!/usr/bin/env bash
# A day's worklist from 5,000 orders: the whole findscu -W process against the worklist server
# (TAVREN mode, embedded databases) and against wlmscpfs serving the same orders as .wl files.
# Prints the median seconds of each and the items returned.
#
#   bench/worklist/worklist_bench.sh [order count] [days] [rounds]    (default 5000 50 9)
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenWorklistServer
# and bin/wltool, the DCMTK tools and the system Python with pydicom.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-5000}
days=${2:-50}
rounds=${3:-9}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
for p in TavrenWorklistServer wltool; do
  [ -x "$build/bin/$p" ] || { echo "no $build/bin/$p: build it first"; exit 1; }
done

. "$top/bench/server/bench_lib.sh"

"$build/bin/wltool" fixtures "$work/db" --orders "$count" --days "$days" --date 20240101 --config "$work/config"
port=$(free_port)
printf '[Main]\nWorklistPort=%s\n' "$port" >"$work/config/PACS.ini"

# The same x-ray orders as worklist files, and the modality registered as a known peer.
mkdir -p "$work/wl/WLAE"
touch "$work/wl/WLAE/lockfile"
/usr/bin/python3 - "$work" <<'PY'
import sqlite3, sys
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
work = sys.argv[1]
db = sqlite3.connect(f"{work}/db/DICOM.sqlite")
db.execute("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('BENCH', '', '104')")
db.commit()
db.execute(f"ATTACH '{work}/db/RADIOLOGY.sqlite' AS r")
db.execute(f"ATTACH '{work}/db/PATIENT_DATA.sqlite' AS p")
rows = db.execute("""SELECT x.RequestNum, x.HospNum, x.Transdate, coalesce(m.lastname, ''), coalesce(m.firstname, ''),
                     coalesce(m.middlename, ''), coalesce(m.birthdate, c.birthdate), coalesce(m.sex, c.sex)
                     FROM r.tbXRRequest x LEFT JOIN p.tbmaster m ON x.HospNum = m.hospnum
                     LEFT JOIN p.tbcashpatient c ON x.HospNum = c.hospnum""").fetchall()
for number, hn, when, last, first, middle, birth, sex in rows:
    ds = Dataset()
    ds.SpecificCharacterSet = "ISO_IR 100"
    ds.AccessionNumber = number
    ds.PatientName = f"{last}^{first}^{middle}"
    ds.PatientID = hn
    ds.PatientBirthDate = (birth or "").replace("-", "")
    ds.PatientSex = sex or ""
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.2.1143." + str(abs(hash(number)) % 10**12)
    ds.RequestedProcedureDescription = "CHEST PA"
    ds.RequestedProcedureID = "X01"
    step = Dataset()
    step.Modality = "CR"
    step.ScheduledStationAETitle = "STATION1"
    step.ScheduledProcedureStepStartDate = when[:10].replace("-", "")
    step.ScheduledProcedureStepStartTime = when[11:19].replace(":", "")
    step.ScheduledPerformingPhysicianName = "HOUSE"
    step.ScheduledProcedureStepDescription = "CHEST PA"
    step.ScheduledProcedureStepID = "S" + number
    ds.ScheduledProcedureStepSequence = [step]
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.276.0.7230010.3.1.0.1"
    ds.file_meta.MediaStorageSOPInstanceUID = ds.StudyInstanceUID + ".1"
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{work}/wl/WLAE/{number}.wl", write_like_original=False)
print(f"{len(rows)} orders as worklist files")
PY

TAVREN_CONFIG_DIR=$work/config TAVREN_DATA_DIR=$work/data TAVREN_CACHE_DIR=$work/cache \
  "$build/bin/TavrenWorklistServer" --headless >"$work/wl.log" 2>&1 &
pids+=($!)
wlport=$(free_port)
wlmscpfs -dfp "$work/wl" "$wlport" >"$work/wlmscpfs.log" 2>&1 &
pids+=($!)
# wlmscpfs answers only the called AE titles it has folders for.
for target in "$port WORKLIST" "$wlport WLAE"; do
  set -- $target
  for _ in $(seq 1 300); do
    echoscu -aec "$2" 127.0.0.1 "$1" >/dev/null 2>&1 && break
    sleep 0.2
  done
done
sleep 2  # the worklist server opens its order source two seconds after start

# Seconds and items of one findscu -W run for one day.
query() {
  local start end n
  rm -rf "$work/out" && mkdir -p "$work/out"
  start=$(date +%s.%N)
  TCP_NODELAY=1 findscu -W -aet BENCH -aec "$2" -k 0008,0050 -k 0010,0010 -k 0010,0020 -k 0010,0030 -k 0010,0040 \
    -k "(0040,0100)[0].ScheduledProcedureStepStartDate=20240105" -k "(0040,0100)[0].ScheduledProcedureStepStartTime" \
    -X -od "$work/out" 127.0.0.1 "$1" >"$work/findscu.log" 2>&1 || { echo "findscu failed:"; tail -5 "$work/findscu.log"; }
  end=$(date +%s.%N)
  n=$(find "$work/out" -name 'rsp*.dcm' | wc -l)
  /usr/bin/python3 -c "print(f'{$end - $start:.3f} $n')"
}

median() { /usr/bin/python3 -c "import statistics,sys; print(f'{statistics.median(map(float, sys.argv[1:])):.3f}')" "$@"; }

ours=() theirs=()
for _ in $(seq 1 "$rounds"); do
  read -r t n1 < <(query "$port" WORKLIST)
  ours+=("$t")
  read -r t n2 < <(query "$wlport" WLAE)
  theirs+=("$t")
done
echo "$count orders over $days days; one day: TavrenWorklistServer $n1 items, wlmscpfs $n2 items"
echo "median of $rounds findscu -W runs: TavrenWorklistServer $(median "${ours[@]}") s, wlmscpfs $(median "${theirs[@]}") s"
