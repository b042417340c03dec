#!/bin/sh
# The viewer's time and peak memory on large inputs, made on the fly and removed afterwards:
#   - an uncompressed file of MEGABYTES (default 1024) megabytes, 512 x 512 16-bit frames, opened
#     as the viewer opens a file (decoded at open when the memory allows it), and once more with
#     the available memory said to be half the file, which refuses it having read its header;
#   - a disc of SERIES series of IMAGES small images each (default 150 x 1000, 150,000 records of
#     13 elements), opened as a dropped DICOMDIR with 6500 MB said available (an 8 GB workstation):
#     listed, and, its series needing more than half that memory to open at once, its first series
#     opened and the others left to the DICOMDIR pane, as the log line printed says.
#   - the open dialog's preview of a 256 x 256 image with a private value of 4 GB before its
#     pixels (a hole in the file, bench/viewer_app/make_private_value_file.py).
# Peak memory is the maximum resident set size of /usr/bin/time -v.
#
# Targets: the file's peak below 1.5 times its size; the disc listed and its first series open
# within 30 s, below 1.5 GB.
# Measured on the 8-core shared build machine under load (RelWithDebInfo), before -> after:
#   1 GB file:       40.6 s, 2157 MB peak  ->  21.6 s, 1162 MB peak (1.13 times the file)
#   half the memory: read whole            ->  refused in 0.3 s at 47 MB, naming 1025 MB needed
#   4 GB file (MEGABYTES 4096, a 4095 MB value): twice the file -> 92 s, 4492 MB (1.07 times); with
#                    6500 MB said available (an 8 GB workstation) decoded on demand, 4196 MB
#   150,000 images:  refused, "more than 2000000 elements and items"  ->  21.3 s, 789 MB peak
#                    every series opened where they fit: 246 s (load average 20), 803 MB peak, the
#                    log saying the 150 series need about 4205 MB, more than half of 5200 MB
#   4 GB private value, preview (target below 300 MB): 8.4 GB, the value read twice  ->  1.0 s, 55 MB
# usage: bench/viewer_app/large_inputs_bench.sh BUILD_DIR WORK_DIR [MEGABYTES [SERIES [IMAGES]]]
#        (BUILD_DIR an optimised build of zvtool; WORK_DIR a folder on a disc with room for both)
set -eu
build=${1:?usage: large_inputs_bench.sh BUILD_DIR WORK_DIR [MEGABYTES [SERIES [IMAGES]]]}
parent=${2:?usage: large_inputs_bench.sh BUILD_DIR WORK_DIR [MEGABYTES [SERIES [IMAGES]]]}
megabytes=${3:-1024}
series=${4:-150}
images=${5:-1000}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$parent"
work=$(mktemp -d "$parent/large-inputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# Runs zvtool with the arguments given; prints "SECONDS s, PEAK MB" and the status.
measure() {
    status=0
    /usr/bin/time -v "$build/bin/zvtool" "$@" >"$work/out.txt" 2>"$work/time.txt" || status=$?
    awk -v status="$status" '/Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
         /Maximum resident set size/ { kb = $NF }
         END { printf "%.1f s, %.0f MB peak, status %d\n", s, kb / 1024, status }' "$work/time.txt"
}

/usr/bin/python3 "$here/make_large_file.py" "$work/large.dcm" "$megabytes"
size=$(stat -c %s "$work/large.dcm")
echo "file of $((size / 1048576)) MB, opened: $(measure run "$work/large.dcm")"
half=$(( size / 1048576 / 2 * 5 / 4 ))
echo "the same with $((size / 1048576 / 2)) MB available: $(measure run --available-mb "$half" "$work/large.dcm")"
grep -o "cannot open.*" "$work/out.txt" "$work/time.txt" | head -1 | sed 's/^[^:]*://'
rm -f "$work/large.dcm"

/usr/bin/python3 "$here/../media/make_large_disc.py" "$work/disc" "$series" "$images"
echo "disc of $series series of $images images, 6500 MB available: $(measure run --available-mb 6500 --open "$work/disc/DICOMDIR")"
grep -o "holds.*" "$work/time.txt" | head -1

mkdir -p "$work/private"
/usr/bin/python3 "$here/make_private_value_file.py" "$work/private/private.dcm" 4096
echo "preview of an image with a 4 GB private value: $(measure run --dialog open --dir "$work/private" --select private.dcm)"
