#!/usr/bin/env bash
# Storage throughput of the archive server beside storescp (files only, the practical limit)
# and Orthanc (SQLite index), on loopback: N small CT images of one study over one association
# from storescu. Prints images per second for each receiver and checks that the archive server
# indexed and wrote every image.
#
#   bench/server/store_bench.sh [image count] [rounds]     (default 1000 images, 1 round)
#
# With several rounds the archive server and storescp run in turns and the medians are
# compared: on a machine shared with other work single runs vary by a third. The archive
# server's threads wait for each other actively while images stream in, so processor load
# from other programs slows it more than storescp (one thread); judge on an idle machine.
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenServer, the DCMTK
# tools, the system Python with pydicom, and optionally the Debian package orthanc.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-1000}
rounds=${2:-1}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }

. "$top/bench/server/bench_lib.sh"

# Seconds for one storescu run of every image; Nagle off on the sending side too.
send_all() {
  local start end
  start=$(date +%s.%N)
  TCP_NODELAY=1 storescu -aet BENCH -aec TAVREN 127.0.0.1 "$1" "$work"/in/*.dcm >"$work/storescu-$1.log" 2>&1 ||
    { echo "storescu failed:"; tail -5 "$work/storescu-$1.log"; }
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print(f'{$end - $start:.3f}')"
}

rate() { /usr/bin/python3 -c "print(f'{$count / $1:.0f}')"; }

mkdir -p "$work/in"
/usr/bin/python3 - "$work" "$count" <<'PY'
import json, sys
work, n = sys.argv[1], int(sys.argv[2])
json.dump([{"file": f"{work}/in/{i:05d}.dcm", "attrs": {"InstanceNumber": str(i + 1)}} for i in range(n)],
          open(f"{work}/images.json", "w"))
PY
/usr/bin/python3 "$top/server/core/tests/make_images.py" "$work/images.json"
echo "$count images of $(stat -c %s "$work/in/00000.dcm") bytes each"

# The archive server on the embedded defaults, fresh for each round.
run_tavren() {
  local port dir=$work/tavren$1
  port=$(free_port)
  mkdir -p "$dir/config"
  printf '[SERVER]\nPORT=%s\n%b' "$port" "${TAVREN_BENCH_INI:-}" >"$dir/config/PACS.ini"
  TAVREN_CONFIG_DIR=$dir/config TAVREN_DATA_DIR=$dir/data TAVREN_CACHE_DIR=$dir/cache \
    "$server" --headless >"$dir.log" 2>&1 &
  pids+=($!)
  wait_echo "$port"
  t_tavren=$(send_all "$port")
  rows=$(/usr/bin/python3 -c "import sqlite3; print(sqlite3.connect('$dir/data/db/DICOM.sqlite').execute('select count(*) from ImageTable').fetchone()[0])")
  files=$(find "$dir/data/drives" -name '*.dcm' | wc -l)
  kill -TERM "${pids[-1]}"; wait "${pids[-1]}" || true
  rm -rf "$dir"
  echo "TavrenServer: $t_tavren s, $(rate "$t_tavren") images/s ($rows rows, $files files)"
  [ "$rows" = "$count" ] && [ "$files" = "$count" ] || { echo "not every image was indexed and written"; exit 1; }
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

times_tavren=()
times_scp=()
for round in $(seq 1 "$rounds"); do
  run_tavren "$round"
  times_tavren+=("$t_tavren")
  run_scp "$round"
  times_scp+=("$t_scp")
done
median() { /usr/bin/python3 -c "import statistics, sys; print(statistics.median(map(float, sys.argv[1:])))" "$@"; }
t_tavren=$(median "${times_tavren[@]}")
t_scp=$(median "${times_scp[@]}")
[ "$rounds" -gt 1 ] && echo "medians of $rounds rounds: TavrenServer $t_tavren s, storescp $t_scp s"

# Orthanc with its SQLite index.
if start_orthanc; then
  t_orthanc=$(send_all "$port")
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  echo "Orthanc:      $t_orthanc s, $(rate "$t_orthanc") images/s"
  /usr/bin/python3 -c "print(f'TavrenServer / Orthanc: {$t_orthanc / $t_tavren:.2f}x (target 2x)')"
else
  echo "Orthanc:      not installed (apt-get install orthanc)"
fi
/usr/bin/python3 -c "print(f'TavrenServer / storescp: {100 * $t_scp / $t_tavren:.0f}% (target 70%)')"
