#!/usr/bin/env bash
# Two archive servers on one PostgreSQL database against one server alone: 2 x N small CT images
# (two studies of two patients), sent by two storescu at once, either both to one server or each
# to a server of its own on the same database. Prints the seconds until both senders are done,
# for each round and as medians, the ratio of the two (target: two servers within 1.25 times one
# server alone), and checks that every image was indexed.
#
#   bench/server/two_archives.sh [images per sender] [rounds]     (default 200 images, 3 rounds)
#
# The rounds alternate between the two setups, each on a fresh database of one private cluster
# (loopback TCP, removed at the end). Needs a release build (TAVREN_BENCH_BUILD, default
# build/rel) with bin/TavrenServer, the PostgreSQL server package (initdb, pg_ctl, psql; run as
# the "postgres" user under root), the DCMTK tools and the system Python with pydicom.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-200}
rounds=${2:-3}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
server=$build/bin/TavrenServer
[ -x "$server" ] || { echo "no $server: build it first (cmake --build $build --target TavrenServer)"; exit 1; }
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$pgbin" ] && [ -x "$pgbin/initdb" ] || { echo "PostgreSQL is not installed (apt-get install postgresql)"; exit 1; }

. "$top/bench/server/bench_lib.sh"

# The cluster, as "postgres" under root (initdb refuses root).
as_pg=()
[ "$(id -u)" = 0 ] && as_pg=(runuser -u postgres --)
pgport=$(free_port)
mkdir -p "$work/pg"
chmod 755 "$work"
[ "$(id -u)" = 0 ] && chown postgres "$work/pg"
"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg/data" -A trust -U tavren -E UTF8 --no-sync --locale=C >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log"; exit 1; }
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-k $work/pg -c listen_addresses=127.0.0.1 -p $pgport -c fsync=off" start >/dev/null
stop_cluster() { "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1 || true; }
trap 'cleanup; stop_cluster' EXIT
psql_() { "$pgbin/psql" -X -q -t -A -h 127.0.0.1 -p "$pgport" -U tavren "$@"; }

# Two senders' images: a study each, of its own patient.
mkdir -p "$work/a" "$work/b"
/usr/bin/python3 - "$work" "$count" <<'PY'
import json, sys
work, n = sys.argv[1], int(sys.argv[2])
images = []
for side, patient, study in (("a", "PA", "1.2.826.0.1.9.1"), ("b", "PB", "1.2.826.0.1.9.2")):
    for i in range(n):
        images.append({"file": f"{work}/{side}/{i:05d}.dcm",
                       "attrs": {"PatientID": patient, "PatientName": f"{patient}^BENCH", "StudyInstanceUID": study,
                                 "SeriesInstanceUID": study + ".1", "SOPInstanceUID": f"{study}.1.{i + 1}",
                                 "InstanceNumber": str(i + 1)}})
json.dump(images, open(f"{work}/images.json", "w"))
PY
/usr/bin/python3 "$top/server/core/tests/make_images.py" "$work/images.json"

# A server on database $1 with its own folders ($work/<database>-<n>); its port in `port`.
start_on() {
  local dir=$work/$1-$2
  port=$(free_port)
  mkdir -p "$dir/config"
  printf '[SERVER]\nPORT=%s\n' "$port" >"$dir/config/PACS.ini"
  printf 'Provider=QPSQL;Server=127.0.0.1;uid=tavren;pwd=;Database=%s;Port=%s\n' "$1" "$pgport" >"$dir/config/DBServer.txt"
  TAVREN_CONFIG_DIR=$dir/config TAVREN_DATA_DIR=$dir/data TAVREN_CACHE_DIR=$dir/cache \
    "$server" --headless >"$dir.log" 2>&1 &
  pids+=($!)
  wait_echo "$port"
}

# Seconds until two storescu runs started at once (side $1 to port $2, side $3 to port $4) end.
send_both() {
  local start end
  start=$(date +%s.%N)
  TCP_NODELAY=1 storescu -aet BENCHA -aec TAVREN 127.0.0.1 "$2" "$work/$1"/*.dcm >"$work/send-$1.log" 2>&1 &
  local first=$!
  TCP_NODELAY=1 storescu -aet BENCHB -aec TAVREN 127.0.0.1 "$4" "$work/$3"/*.dcm >"$work/send-$3.log" 2>&1 &
  local second=$!
  wait "$first" || { echo "storescu failed:" >&2; tail -3 "$work/send-$1.log" >&2; }
  wait "$second" || { echo "storescu failed:" >&2; tail -3 "$work/send-$3.log" >&2; }
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print(f'{$end - $start:.3f}')"
}

# Stops the servers started since `from` in `pids`.
stop_servers() {
  local p
  for p in "${pids[@]:$1}"; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
}

check_rows() {
  local rows
  rows=$(psql_ -d "$1" -c "select count(*) from dicom.imagetable")
  [ "$rows" = "$((2 * count))" ] || { echo "$1: $rows image rows, not $((2 * count))"; exit 1; }
}

one=()
two=()
for round in $(seq 1 "$rounds"); do
  psql_ -d postgres -c "create database one$round" -c "create database two$round" >/dev/null
  from=${#pids[@]}
  start_on "one$round" 1
  t=$(send_both a "$port" b "$port")
  stop_servers "$from"
  check_rows "one$round"
  one+=("$t")

  from=${#pids[@]}
  start_on "two$round" 1
  first_port=$port
  start_on "two$round" 2
  t2=$(send_both a "$first_port" b "$port")
  stop_servers "$from"
  check_rows "two$round"
  two+=("$t2")
  echo "round $round: one server $t s, two servers $t2 s"
done

median() { /usr/bin/python3 -c "import statistics, sys; print(statistics.median(map(float, sys.argv[1:])))" "$@"; }
m1=$(median "${one[@]}")
m2=$(median "${two[@]}")
echo "medians of $rounds rounds, $((2 * count)) images: one server $m1 s, two servers on one database $m2 s"
/usr/bin/python3 -c "r = $m2 / $m1; print(f'two servers / one server: {r:.2f}x (target at most 1.25x)'); import sys; sys.exit(0 if r <= 1.25 else 1)"
