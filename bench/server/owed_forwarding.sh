#!/usr/bin/env bash
# How fast what is owed reaches the storage node, with a storescp as the node:
#
#   restart: N images received with "Auto Echo Image when received" while the node is down, the
#            server stopped (SIGTERM, then in a second round SIGKILL) and started again, the node
#            started 2 s later: seconds from the node's start until it holds all N (target: 200
#            within 75 s), and how many stores it got (each image once).
#   edit:    M images the node holds already, all owed again by a change of their patient's ID
#            (srvtool), the node idle: seconds from the edit until it holds all M under the new
#            ID (target: 2,000 within 60 s).
#
#   bench/server/owed_forwarding.sh [N] [M]     (default 200 and 2000)
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/opt) with bin/TavrenServer and
# bin/srvtool, the DCMTK tools and the system Python with pydicom.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
restartCount=${1:-200}
editCount=${2:-2000}
build=${TAVREN_BENCH_BUILD:-$top/build/opt}
server=$build/bin/TavrenServer
srvtool=$build/bin/srvtool
[ -x "$server" ] && [ -x "$srvtool" ] || { echo "no $server or $srvtool: build them first"; exit 1; }

. "$top/bench/server/bench_lib.sh"

now() { date +%s.%N; }
since() { /usr/bin/python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$1" "$(now)"; }

# $3 images of study number $4 of patient $2 into folder $1.
make_images() {
  mkdir -p "$work/$1"
  /usr/bin/python3 - "$work/$1" "$2" "$3" "$4" <<'PY'
import json, sys
folder, patient, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
study = "1.2.826.0.1.7." + sys.argv[4]
images = [{"file": f"{folder}/{i:05d}.dcm",
           "attrs": {"PatientID": patient, "PatientName": patient + "^OWED", "StudyInstanceUID": study,
                     "SeriesInstanceUID": study + ".1", "SOPInstanceUID": f"{study}.1.{i + 1}",
                     "InstanceNumber": str(i + 1)}} for i in range(n)]
json.dump(images, open(folder + ".json", "w"))
PY
  /usr/bin/python3 "$top/server/core/tests/make_images.py" "$work/$1.json"
}

# The server's folders and settings ($work/srv): auto-forwarding to a node on `nodeport`.
dir=$work/srv
port=$(free_port)
nodeport=$(free_port)
mkdir -p "$dir/config"
printf '[SERVER]\nPORT=%s\nchkAuotEcho=1\ntxtSendTO=127.0.0.1\nStoragePort=%s\nStorageAE=NODE\n' "$port" "$nodeport" \
  >"$dir/config/PACS.ini"
run_env=(env TAVREN_CONFIG_DIR="$dir/config" TAVREN_DATA_DIR="$dir/data" TAVREN_CACHE_DIR="$dir/cache")
serverpid=
start_server() {
  "${run_env[@]}" "$server" --headless >>"$dir.log" 2>&1 &
  serverpid=$!
  pids+=($serverpid)
  wait_echo "$port"
}
nodepid=
start_node() {
  rm -rf "$work/node" && mkdir -p "$work/node"
  storescp -v -aet NODE -od "$work/node" "$nodeport" >"$work/node.log" 2>&1 &
  nodepid=$!
  pids+=($nodepid)
}
stop_node() { kill "$nodepid" 2>/dev/null || true; wait "$nodepid" 2>/dev/null || true; }
stores() { grep -c "Received Store Request" "$work/node.log" || true; }
# Waits (at most $2 s) until the node holds $1 files; false when it does not.
wait_node() {
  local deadline=$(( $(date +%s) + $2 ))
  while [ "$(ls "$work/node" | wc -l)" -lt "$1" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

make_images restartTERM RESTART "$restartCount" 1
make_images restartKILL RESTART "$restartCount" 2
make_images edit EDIT "$editCount" 3
start_server
for signal in TERM KILL; do
  storescu -aec TAVREN 127.0.0.1 "$port" "$work/restart$signal"/*.dcm >/dev/null 2>&1 || { echo "storescu failed"; exit 1; }
  sleep 2
  kill -"$signal" "$serverpid"; wait "$serverpid" 2>/dev/null || true
  start_server
  sleep 2
  t0=$(now)
  start_node
  if wait_node "$restartCount" 300; then
    echo "restart after SIG$signal: $restartCount owed images at the node $(since "$t0") s after its start," \
         "$(stores) stores (target: within 75 s, each once)"
  else
    echo "restart after SIG$signal: $(ls "$work/node" | wc -l) of $restartCount owed images at the node after 300 s"
  fi
  stop_node
done

# The node up and idle: M images go, then an edit owes them all again.
start_node
storescu -aec TAVREN 127.0.0.1 "$port" "$work/edit"/*.dcm >/dev/null 2>&1 || { echo "storescu failed"; exit 1; }
wait_node "$editCount" 600 || { echo "the first $editCount images did not reach the node"; exit 1; }
sleep 5
rm -rf "$work/node"/* && : >"$work/node.log"
t0=$(now)
"${run_env[@]}" "$srvtool" edit cmdChangeID_Click txtChangeOLDID=EDIT txtChangeNEWID=EDITED >"$work/edit.log" 2>&1 ||
  { cat "$work/edit.log"; exit 1; }
edited=$(since "$t0")
if wait_node "$editCount" 600; then
  echo "edit: $editCount owed images at the node $(since "$t0") s after the edit began (the edit took $edited s)," \
       "$(stores) stores (target: within 60 s)"
else
  echo "edit: $(ls "$work/node" | wc -l) of $editCount owed images at the node after 600 s"
fi
