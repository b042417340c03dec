#!/usr/bin/env bash
# Storage throughput of the archive server beside storescp (files only, the practical limit)
# and Orthanc (SQLite index), on loopback: small CT images sent by storescu, each sender over one
# association with a study of its own patient, the senders at the same time. Prints the seconds
# and images per second of each receiver and checks that the archive server indexed and wrote
# every image.
#
#   bench/server/store_bench.sh [images per sender] [rounds] [senders]
#                                                   (default 1000 images, 1 round, 1 sender)
#
# Each round starts every receiver afresh (cold) and runs them in turns, and the medians of the
# rounds are compared: on a machine shared with other work single runs vary by a third. The
# archive server's threads wait for each other actively while images stream in, so processor
# load from other programs slows it more than storescp (one thread); judge on an idle machine.
#
# TAVREN_BENCH_BEFORE, a second build folder (an earlier version's), runs that archive server too
# in each round, so that before and after are measured beside each other.
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK
# tools, the system Python with pydicom, and optionally the Debian package orthanc.
#
# Figures (Orthanc's time over the archive server's, so 2x is twice as fast; medians of the
# rounds, each round cold, on 8 cores shared with other builds: load 10 to 30, which slows the
# archive server's handing over between its threads more than Orthanc):
#   500 images, 1 sender:   2.13x two rounds ago; 1.57x-1.84x (measured then) after the round that took
#                           every data set through a file in the receive folder before it was
#                           filed. Data sets of up to 4 MB kept in memory again, before and after
#                           in one run (TAVREN_BENCH_BEFORE), 5 rounds each, twice:
#                           before 1.21x and 1.59x, after 1.39x and 1.73x
#   250 images, 4 senders:  1.88x two rounds ago; 1.34x-1.46x (measured then) after it;
#                           before 1.54x, after 1.91x (5 rounds)
#   The network worker's processor time per image halved (perf, 500 images: 20% of the
#   server's samples in its store handling before, 12% after).
#   Then, before and after in one run each (TAVREN_BENCH_BEFORE, 3 to 7 rounds, load 1 to 3):
#   small pixels (up to 64 KB) written in the archive's syntax by the receipt instead of being
#   recorded, queued, converted and put in place after the answer; one listing of temporaries
#   per program instead of a file made and removed per stored file; the data folder's instance
#   read once:
#                           1 sender:  before 1.98x, 1.73x, 1.33x; after 2.10x, 2.17x, 1.88x
#   and the owner spinning through its hand-off window for the next request instead of sleeping
#   after 20 microseconds (a sleeping owner was woken some 50-100 microseconds late per image):
#                           1 sender:  before 1.85x, after 2.59x (5 rounds)
#                           4 senders: before 1.36x, after 2.18x (5 rounds)
#   2,000 images, server and sender held to processors by taskset: on two, 1.43 s spinning
#   against 1.65 s sleeping; on one, where a spin only keeps the others from running (2.17 s),
#   the owner sleeps as before (1.80 s).
#   The archive server's main thread now spends about 0.5 ms of processor time per small image.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-1000}
rounds=${2:-1}
senders=${3:-1}
total=$((count * senders))
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }

. "$top/bench/server/bench_lib.sh"

# Seconds until every sender has sent all its images; Nagle off on the sending side too.
send_all() {
  local start end s senderPids=()
  start=$(date +%s.%N)
  for s in $(seq 1 "$senders"); do
    TCP_NODELAY=1 storescu -aet "BENCH$s" -aec TAVREN 127.0.0.1 "$1" "$work/in/$s"/*.dcm \
      >"$work/storescu-$1-$s.log" 2>&1 &
    senderPids+=($!)
  done
  for s in "${!senderPids[@]}"; do
    wait "${senderPids[$s]}" || { echo "storescu failed:" >&2; tail -5 "$work/storescu-$1-$((s + 1)).log" >&2; }
  done
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print(f'{$end - $start:.3f}')"
}

rate() { /usr/bin/python3 -c "print(f'{$total / $1:.0f}')"; }

/usr/bin/python3 - "$work" "$count" "$senders" <<'PY'
import json, os, sys
work, n, senders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
images = []
for s in range(1, senders + 1):
    os.makedirs(f"{work}/in/{s}", exist_ok=True)
    images += [{"file": f"{work}/in/{s}/{i:05d}.dcm",
                "attrs": {"InstanceNumber": str(i + 1), "PatientID": f"P{s}", "StudyInstanceUID": f"1.2.3.{s}",
                          "SeriesInstanceUID": f"1.2.3.{s}.1", "AccessionNumber": f"A{s}"}} for i in range(n)]
json.dump(images, open(f"{work}/images.json", "w"))
PY
/usr/bin/python3 "$top/server/core/tests/make_images.py" "$work/images.json"
echo "$senders sender(s) of $count images of $(stat -c %s "$work/in/1/00000.dcm") bytes each"

# The archive server (of the build folder $2, else the one measured) on the embedded defaults.
run_tavren() {
  local port dir=$work/tavren$1 program=${2:-$server}
  port=$(free_port)
  mkdir -p "$dir/config"
  printf '[SERVER]\nPORT=%s\n%b' "$port" "${TAVREN_BENCH_INI:-}" >"$dir/config/PACS.ini"
  TAVREN_CONFIG_DIR=$dir/config TAVREN_DATA_DIR=$dir/data TAVREN_CACHE_DIR=$dir/cache \
    "$program" --headless >"$dir.log" 2>&1 &
  pids+=($!)
  wait_echo "$port"
  t_tavren=$(send_all "$port")
  rows=$(/usr/bin/python3 -c "import sqlite3; print(sqlite3.connect('$dir/data/db/DICOM.sqlite').execute('select count(*) from ImageTable').fetchone()[0])")
  files=$(find "$dir/data/drives" -name '*.dcm' | wc -l)
  kill -TERM "${pids[-1]}"; wait "${pids[-1]}" || true
  rm -rf "$dir"
  echo "TavrenServer${2:+ (before)}: $t_tavren s, $(rate "$t_tavren") images/s ($rows rows, $files files)"
  [ "$rows" = "$total" ] && [ "$files" = "$total" ] || { echo "not every image was indexed and written"; exit 1; }
}

# storescp, files only.
run_scp() {
  local port dir=$work/scp$1
  port=$(free_port)
  mkdir -p "$dir"
  TCP_NODELAY=1 storescp -aet TAVREN -od "$dir" "$port" >"$dir.log" 2>&1 &
  pids+=($!)
  wait_echo "$port"
  t_scp=$(send_all "$port")
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  echo "storescp:     $t_scp s, $(rate "$t_scp") images/s ($(find "$dir" -type f | wc -l) files)"
  rm -rf "$dir"
}

# Orthanc with its SQLite index, where it is installed.
run_orthanc() {
  rm -rf "$work/orthanc"
  start_orthanc || return 1
  t_orthanc=$(send_all "$port")
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  echo "Orthanc:      $t_orthanc s, $(rate "$t_orthanc") images/s"
}

before=${TAVREN_BENCH_BEFORE:+$TAVREN_BENCH_BEFORE/bin/TavrenServer}
times_tavren=()
times_before=()
times_scp=()
times_orthanc=()
for round in $(seq 1 "$rounds"); do
  if [ -n "$before" ]; then
    run_tavren "before$round" "$before"
    times_before+=("$t_tavren")
  fi
  run_tavren "$round"
  times_tavren+=("$t_tavren")
  run_scp "$round"
  times_scp+=("$t_scp")
  if run_orthanc; then times_orthanc+=("$t_orthanc"); fi
done
median() { /usr/bin/python3 -c "import statistics, sys; print(statistics.median(map(float, sys.argv[1:])))" "$@"; }
t_tavren=$(median "${times_tavren[@]}")
t_scp=$(median "${times_scp[@]}")
[ "$rounds" -gt 1 ] && echo "medians of $rounds rounds: TavrenServer $t_tavren s, storescp $t_scp s"
if [ "${#times_orthanc[@]}" -gt 0 ]; then
  t_orthanc=$(median "${times_orthanc[@]}")
  [ "$rounds" -gt 1 ] && echo "                    Orthanc $t_orthanc s"
  /usr/bin/python3 -c "print(f'TavrenServer / Orthanc: {$t_orthanc / $t_tavren:.2f}x (target 2x for one sender, 1.8x for four)')"
  if [ -n "$before" ]; then
    t_before=$(median "${times_before[@]}")
    /usr/bin/python3 -c "print(f'before: {$t_before} s, {$t_orthanc / $t_before:.2f}x Orthanc')"
  fi
else
  echo "Orthanc:      not installed (apt-get install orthanc)"
fi
/usr/bin/python3 -c "print(f'TavrenServer / storescp: {100 * $t_scp / $t_tavren:.0f}% (target 70%)')"
