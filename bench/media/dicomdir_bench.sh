#!/bin/sh
# Times zvtool mkdicomdir --recursive beside dcmgpdir +r on two copies of one tree of 2,000 small
# files in 20 series folders; prints the best of three runs of each, in seconds.
# usage: bench/media/dicomdir_bench.sh BUILD_DIR   (a Release build of zvtool)
set -eu
build=${1:?usage: dicomdir_bench.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_bench_tree.py" "$work/tree"
cp -r "$work/tree" "$work/ours"
cp -r "$work/tree" "$work/theirs"

seconds() { /usr/bin/python3 -c 'import sys,time,subprocess
t=time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(time.perf_counter()-t)' "$@"; }
best() { b=""; for i in 1 2 3; do t=$(seconds "$@"); b=$(/usr/bin/python3 -c "print(min(float('$t'), float('${b:-1e9}')))"); done; echo "$b"; }

ours=$(best "$build/bin/zvtool" mkdicomdir "$work/ours" --recursive)
theirs=$(cd "$work/theirs" && best sh -c 'rm -f DICOMDIR; exec dcmgpdir +r +id . +D DICOMDIR')
echo "zvtool mkdicomdir --recursive: ${ours} s"
echo "dcmgpdir +r:                   ${theirs} s"
