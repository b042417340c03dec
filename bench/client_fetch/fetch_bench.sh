#!/usr/bin/env bash
# Caching a whole study on a workstation, beside the reference tools, on loopback: N small CT
# images of one study stored in the archive server, then
#   - by file copy (pacstool cache-study) beside `cp -r` of the study's archive folder;
#   - by C-MOVE (pacstool cache-study with DICOM retrieve) beside `movescu` of the study into
#     `storescp`.
# Prints the seconds of each and the ratios; the target is within 1.5 times the reference. The
# tool's own start (Qt, database, settings: `pacstool exam`, the same start without a fetch) is
# printed too, and the ratios are given with and without it. Each figure is the best of
# TAVREN_BENCH_RUNS runs (default 3), the destination emptied before each: on a shared machine
# one run measures the load as much as the program.
#
#   bench/client_fetch/fetch_bench.sh [image count]      (default 200)
#
# Needs a build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer and bin/pacstool,
# the DCMTK tools and the system Python with pydicom.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-200}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
for program in TavrenServer pacstool; do
  [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program: build it first"; exit 1; }
done

. "$top/bench/server/bench_lib.sh"
export TAVREN_CONFIG_DIR=$work/config TAVREN_DATA_DIR=$work/data TAVREN_CACHE_DIR=$work/cache
export TCP_NODELAY=1
port=$(free_port)
own=$(free_port)
scp_port=$(free_port)

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/last.log" 2>&1 || { echo "failed: $*"; tail -5 "$work/last.log"; exit 1; }
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print(f'{$end - $start:.3f}')"
}
ratio() { /usr/bin/python3 -c "print(f'{$1 / $2:.2f}')"; }
runs=${TAVREN_BENCH_RUNS:-3}
best() {  # FOLDER COMMAND...: the least seconds of $runs runs, FOLDER emptied before each
  local folder=$1 least="" s
  shift
  for _ in $(seq "$runs"); do
    mkdir -p "$folder"
    find "$folder" -mindepth 1 -delete
    s=$(seconds "$@") || { echo "$s"; exit 1; }
    least=$(/usr/bin/python3 -c "print(f'{min($s, ${least:-$s}):.3f}')")
  done
  echo "$least"
}
setting() {  # FILE SECTION KEY VALUE: one key of the settings store's INI file
  /usr/bin/python3 - "$TAVREN_CONFIG_DIR/$1.ini" "$2" "$3" "$4" <<'PY'
import configparser, os, sys
path, section, key, value = sys.argv[1:]
c = configparser.RawConfigParser(); c.optionxform = str
if os.path.exists(path): c.read(path)
if not c.has_section(section): c.add_section(section)
c.set(section, key, value)
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "w") as f: c.write(f, space_around_delimiters=False)
PY
}

mkdir -p "$work/in" "$TAVREN_CONFIG_DIR"
/usr/bin/python3 - "$work/in" "$count" <<'PY'
import sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(1, count + 1):
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.SOPInstanceUID = f"1.2.826.0.1.3680043.2.1143.45.{i}"
    ds.PatientName, ds.PatientID = "BENCH^FETCH", "B45"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = "1.2.826.0.1.3680043.2.1143.45", "1.2.826.0.1.3680043.2.1143.45.0"
    ds.StudyDate, ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "20160307", "CT", "1", str(i)
    ds.InstitutionName = "BENCH"
    ds.Rows = ds.Columns = 256
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.PixelData = (np.arange(256 * 256, dtype=np.uint16) * i % 4096).tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{folder}/{i:04d}.dcm", write_like_original=False)
PY

setting PACS SERVER PORT "$port"
"$build/bin/TavrenServer" --headless >"$work/server.log" 2>&1 &
pids+=($!)
wait_echo "$port"
storescu -aec TAVREN 127.0.0.1 "$port" "$work"/in/*.dcm >"$work/store.log" 2>&1

study=1.2.826.0.1.3680043.2.1143.45
# The workstation: its folders, the archive node, and its AE titles as known peers.
setting PACS Main txtLocalCacheFolder "$work/cacheCopy"
setting PACS Main txtLocalFolder "$work/local"
setting TAVRENPACS MAIN RemoteNode 127.0.0.1
setting TAVRENPACS MAIN RemotePort "$port"
setting TAVRENPACS MAIN RemoteAE TAVREN
setting TAVRENPACS MAIN CallingAE BENCHWS
setting TAVRENPACS MAIN AEName BENCHWSR
setting TAVRENPACS MAIN Port "$own"
"$build/bin/pacstool" exam "$study" >/dev/null 2>&1  # registers the workstation's titles
/usr/bin/python3 - "$TAVREN_DATA_DIR" "$scp_port" <<'PY'
import glob, sqlite3, sys
data, port = sys.argv[1], int(sys.argv[2])
db = [f for f in glob.glob(f"{data}/**/*.sqlite*", recursive=True) + glob.glob(f"{data}/**/*.db", recursive=True)
      if "dicom" in f.lower() and not f.endswith(("-wal", "-shm"))][0]
c = sqlite3.connect(db)
c.execute("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('STORESCP', '127.0.0.1', ?)", (port,))
c.commit()
PY

archive=$(dirname "$(find "$TAVREN_DATA_DIR/drives" -name '*.dcm' | head -1)")
start=$(best "$work/none" "$build/bin/pacstool" exam "$study")
copy_ref=$(best "$work/cp_copy" cp -r "$archive" "$work/cp_copy/study")
copy_ours=$(best "$work/cacheCopy" "$build/bin/pacstool" cache-study "$study")
[ "$(find "$work/cacheCopy" -name '*.dcm' | wc -l)" -eq "$count" ] || { echo "the copy cached too few images"; exit 1; }

mkdir -p "$work/scp"
storescp -aet STORESCP -od "$work/scp" "$scp_port" >"$work/storescp.log" 2>&1 &
pids+=($!)
sleep 0.5
move_ref=$(best "$work/scp" movescu -S -aet BENCHWS -aec TAVREN -aem STORESCP -k QueryRetrieveLevel=STUDY \
  -k StudyInstanceUID="$study" 127.0.0.1 "$port")
[ "$(find "$work/scp" -type f | wc -l)" -eq "$count" ] || { echo "movescu received too few images"; exit 1; }
setting PACS Main txtLocalCacheFolder "$work/cacheMove"
setting PACS Main UseDicomRetrieve 1
setting PACS Main RetrieveMode 1
move_ours=$(best "$work/cacheMove" "$build/bin/pacstool" cache-study "$study")
[ "$(find "$work/cacheMove" -name '*.dcm' | wc -l)" -eq "$count" ] || { echo "the retrieve cached too few images"; exit 1; }

net() { /usr/bin/python3 -c "print(f'{max($1 - $start, 0.001):.3f}')"; }
echo "images: $count   best of $runs runs   pacstool's own start: ${start}s"
echo "copy:   pacstool cache-study ${copy_ours}s (net $(net "$copy_ours")s)   cp -r ${copy_ref}s" \
  "  ratio $(ratio "$copy_ours" "$copy_ref"), net $(ratio "$(net "$copy_ours")" "$copy_ref")"
echo "C-MOVE: pacstool cache-study ${move_ours}s (net $(net "$move_ours")s)   movescu+storescp ${move_ref}s" \
  "  ratio $(ratio "$move_ours" "$move_ref"), net $(ratio "$(net "$move_ours")" "$move_ref")"
