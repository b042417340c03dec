#!/bin/sh
# Times opening a disc of many series on discs made on the fly (bench/media/make_large_disc.py):
# every series as a document (1,000,000 MB said available) and the first alone (1 MB), with the
# peak resident memory of each run. Opening N series takes time in proportion to N: the windows of
# one opening are drawn, and the lists, the tree and the menus follow them, once all are in.
#
# Measured on the 8-core shared build machine under load (RelWithDebInfo), seconds and peak MB,
# before (each document's activation refilled the lists, the tree and the menus for every document
# so far, and the windows were drawn after each) and after:
#   disc (series x images, 8 x 8)   all: before         after          first: before    after
#   300 x 100                            40 s    675     24 s    664
#   600 x 100                                 -          48 s   1275
#   150 x 1000                          102 s   2937     73 s   2907           22 s  727   18 s  727
#   150 x 1000, machine quiet            73 s   2937     50 s   2907
#   1500 x 100                   cut at 420 s (2979)    129 s   3079           16 s  728   18 s  728
# usage: bench/viewer_app/opening_many_series_bench.sh BUILD_DIR WORK_DIR
#        (BUILD_DIR an optimised build of zvtool; WORK_DIR a folder with room for the discs, 650 MB each)
set -eu
build=${1:?usage: opening_many_series_bench.sh BUILD_DIR WORK_DIR}
parent=${2:?usage: opening_many_series_bench.sh BUILD_DIR WORK_DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$parent"
work=$(mktemp -d "$parent/opening-many.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

printf "%-28s %-6s %10s %10s\n" "disc (series x images)" "opened" "seconds" "peak MB"
for shape in "300 100" "600 100" "150 1000" "1500 100"; do
    set -- $shape
    disc="$work/disc-$1-$2"
    /usr/bin/python3 "$here/../media/make_large_disc.py" "$disc" "$1" "$2" 8 >/dev/null
    for mb in 1000000 1; do
        /usr/bin/time -f "%e %M" -o "$work/time.txt" "$build/bin/zvtool" run "$disc/DICOMDIR" --state \
            --available-mb "$mb" >/dev/null 2>&1 || true
        read -r seconds peak < "$work/time.txt"
        printf "%-28s %-6s %10s %10d\n" "$1 x $2" "$([ "$mb" = 1 ] && echo first || echo all)" "$seconds" \
            "$((peak / 1024))"
    done
    rm -rf "$disc"
done
