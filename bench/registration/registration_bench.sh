#!/usr/bin/env bash
# A worklist query that every exam of a long list matches, against the registration program
# (offscreen): seconds to the first response and to the last, the responses counted, and the
# program's memory (resident) after the first answer, the most after any later one, and its peak.
#
#   bench/registration/registration_bench.sh [exam count] [rounds]    (default 20000 3)
#
# Needs a release build (TAVREN_BENCH_BUILD, default build/rel) with bin/TavrenRegistration and
# the DCMTK tools.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-20000}
rounds=${2:-3}
build=${TAVREN_BENCH_BUILD:-$top/build/rel}
[ -x "$build/bin/TavrenRegistration" ] || { echo "no $build/bin/TavrenRegistration: build it first"; exit 1; }

. "$top/bench/server/bench_lib.sh"

mkdir -p "$work/data" "$work/config"
/usr/bin/python3 - "$work/data/PatientList.txt" "$count" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for i in range(int(sys.argv[2])):
        f.write(f"K{i:05d}^LAST{i}^First^^M^01/02/1960^{i + 1}^N^P1^Chest^Dr House^^\r\n".encode())
PY
printf '[RemoteAETs]\nBENCH=\n' >"$work/config/TavrenRegistration.ini"
port=$(free_port)
TAVREN_CONFIG_DIR=$work/config TAVREN_DATA_DIR=$work/data QT_QPA_PLATFORM=offscreen \
  "$build/bin/TavrenRegistration" --port "$port" >"$work/registration.log" 2>&1 &
pids+=($!)
program=$!
for _ in $(seq 1 300); do
  echoscu -aec TAVREN 127.0.0.1 "$port" >/dev/null 2>&1 && break
  sleep 0.2
done

# Seconds to the first and the last response, and the responses, of one findscu -W run.
query() {
  /usr/bin/python3 - "$port" <<'PY'
import subprocess, sys, time
start = time.monotonic()
first, n = None, 0
p = subprocess.Popen(["findscu", "-W", "-aet", "BENCH", "-aec", "TAVREN", "-k", "0010,0010", "-k", "0010,0020",
                      "-k", "0008,0050", "-k", "0020,000D", "127.0.0.1", sys.argv[1]],
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
for line in p.stdout:
    if "Find Response:" in line and "Pending" in line:
        n += 1
        if first is None:
            first = time.monotonic() - start
p.wait()
print(f"{first or 0:.3f} {time.monotonic() - start:.3f} {n} {p.returncode}")
PY
}

median() { /usr/bin/python3 -c "import statistics,sys; print(f'{statistics.median(map(float, sys.argv[1:])):.3f}')" "$@"; }

# The program's resident memory (VmRSS, or VmHWM for its peak) in MB.
memory() { awk -v key="$1:" '$1 == key { printf "%.0f", $2 / 1024 }' "/proc/$program/status"; }

firsts=() totals=() after=()
for _ in $(seq 1 "$rounds"); do
  read -r first total n rc < <(query)
  firsts+=("$first")
  totals+=("$total")
  # The association's end, which gives the answer's memory back, follows findscu's exit.
  sleep 1
  after+=("$(memory VmRSS)")
done
echo "$count exams, all matching: $n responses (findscu exit $rc)"
echo "median of $rounds findscu -W runs: first response $(median "${firsts[@]}") s, last $(median "${totals[@]}") s"
most=$(printf '%s\n' "${after[@]:1}" | sort -n | tail -1)
echo "memory: ${after[0]} MB after the first answer, at most ${most:-${after[0]}} MB after a later one, peak $(memory VmHWM) MB"
