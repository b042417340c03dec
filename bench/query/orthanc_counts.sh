#!/usr/bin/env bash
# Query answers of the archive server beside Orthanc's (a reference peer, the Debian package):
# pydicom's sample files, the character-set files included, are sent to both with dcmsend, then
# the same findscu queries go to both and the answer counts are printed side by side, with the
# answers that lack a unique key and, for the character-set names, the declared character set
# and whether the name came back as sent. Run by hand; not part of the test suite.
#
#   bench/query/orthanc_counts.sh
#
# Needs a build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK tools,
# the system Python with pydicom, and Orthanc (apt-get install orthanc; not run as a service).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }
command -v Orthanc >/dev/null || { echo "Orthanc is not installed (apt-get install orthanc)"; exit 1; }

. "$top/bench/server/bench_lib.sh"
compare=$top/bench/query/orthanc_counts.py

/usr/bin/python3 "$compare" prepare "$work/in"
files=$(/usr/bin/python3 -c "import json; print('\n'.join(m['file'] for m in json.load(open('$work/in/manifest.json'))))")

# Each file in its own syntax where the receiver takes it. The archive server is offered every
# file, Orthanc those the archive stored, so both hold the same objects (files the archive
# refuses, and why, are listed).
send() {  # port label files...
  local port=$1 label=$2
  shift 2
  dcmsend -nh +crf "$work/report-$label.txt" -aet SENDER -aec TAVREN 127.0.0.1 "$port" "$@" >"$work/send-$label.log" 2>&1 || true
  echo "$label: refused or not sent:"
  /usr/bin/python3 "$compare" sent "$work/report-$label.txt" 2>&1 >"$work/stored-$label.txt"
  echo "$label stored $(wc -l <"$work/stored-$label.txt") of $# files"
}

start_tavren 1
ours=$port
# The query peer is registered in the archive's table of known peers.
/usr/bin/python3 -c "import sqlite3; c = sqlite3.connect('$data/db/DICOM.sqlite'); \
c.execute(\"INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('FINDSCU', '127.0.0.1', 11112)\"); c.commit()"
mapfile -t files <<<"$files"
send "$ours" "archive server" "${files[@]}"
echo "archive server's reasons (its log):"
grep -h "No Patient ID\|Cannot\|efused" "$work/tavren1.log" | sort | uniq -c || true

ORTHANC_OPTIONS='"DicomAlwaysAllowFind": true, "UnknownSopClassAccepted": true,' start_orthanc
theirs=$port
mapfile -t files <"$work/stored-archive server.txt"
send "$theirs" Orthanc "${files[@]}"
echo "load $(cut -d' ' -f1 /proc/loadavg)"
echo

/usr/bin/python3 "$compare" compare "$work" "$ours" "$theirs"
if [ -n "${KEEP:-}" ]; then cp -r "$work" "$KEEP"; echo "work folder kept in $KEEP"; fi
