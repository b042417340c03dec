#!/bin/sh
# Checks the estimate that decides whether a disc opens every series as a document against what
# opening them really costs, on discs made on the fly (bench/media/make_large_disc.py) of small
# and of large images. For each disc: the estimate the viewer gives for opening every series (read
# from the line it prints when it opens the first alone, 1 MB being said available), and the real
# cost, the peak resident memory with every series open less the peak with the first alone, over
# the series after the first. The estimate must not be below the real cost by more than a quarter
# (what is opened never takes more than a third over it).
#
# Measured on the 8-core shared build machine under load (RelWithDebInfo), MB a series:
#   disc                    estimate   real   ratio
#   20 x 100, 8 x 8             1.90   1.73    1.10
#   40 x 100, 8 x 8             1.82   1.72    1.06
#   4 x 1000, 8 x 8            24.00  26.54    0.90
#   8 x 250, 8 x 8              5.12   3.86    1.33
#   6 x 40, 512 x 512          21.17  26.35    0.80
#   10 x 20, 256 x 256          3.20   3.71    0.86
#   150 x 1000, 8 x 8          15.21  15.05    1.01   (by hand: 2,282 MB said; 2,986 MB peak with
#                                                     all open, 744 MB with the first alone)
# Before, the estimate counted the files' pixels alone: 20 series of 100 small images were
# estimated at 3 MB in all, where they took 120 MB; since, a frame no longer holds its thumbnail
# unless its document is shown, and the documents of a disc share its list.
# usage: bench/viewer_app/opening_estimate_bench.sh BUILD_DIR WORK_DIR
#        (BUILD_DIR an optimised build of zvtool; WORK_DIR a folder with room for the discs)
set -eu
build=${1:?usage: opening_estimate_bench.sh BUILD_DIR WORK_DIR}
parent=${2:?usage: opening_estimate_bench.sh BUILD_DIR WORK_DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$parent"
work=$(mktemp -d "$parent/opening-estimate.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# Peak resident memory in kB of a zvtool run with the arguments given; its standard error is kept.
peak() {
    /usr/bin/time -f "%M" -o "$work/peak.txt" "$build/bin/zvtool" run "$@" >/dev/null 2>"$work/err.txt" || true
    tail -1 "$work/peak.txt"
}

printf "%-28s %10s %10s %7s\n" "disc (series x images, size)" "estimate" "real" "ratio"
for shape in "20 100 8" "40 100 8" "4 1000 8" "8 250 8" "6 40 512" "10 20 256"; do
    set -- $shape
    disc="$work/disc-$1-$2-$3"
    /usr/bin/python3 "$here/../media/make_large_disc.py" "$disc" "$1" "$2" "$3"
    first=$(peak --available-mb 1 --open "$disc/DICOMDIR")
    estimate=$(sed -n 's/.*would need about \([0-9]*\) MB.*/\1/p' "$work/err.txt" | head -1)
    all=$(peak --available-mb 1000000 --open "$disc/DICOMDIR")
    awk -v s="$1" -v n="$2" -v z="$3" -v e="$estimate" -v f="$first" -v a="$all" 'BEGIN {
        real = (a - f) / 1024 / (s - 1); est = e / s;
        printf "%-28s %10.2f %10.2f %7.2f\n", s " x " n ", " z " x " z, est, real, est / real }'
    rm -rf "$disc"
done
