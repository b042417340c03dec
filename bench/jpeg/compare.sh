#!/bin/sh
# Times the viewer's decode of a 512 x 512 16-bit lossless JPEG frame beside dcmdjpeg on the
# same frames. dcmdjpeg is timed on a 1-frame and a 101-frame file so that its start-up and
# file handling drop out: per frame = (t101 - t1) / 100.
# usage: bench/jpeg/compare.sh BUILD_DIR   (a Release build with the benchmarks)
set -eu
build=${1:?usage: compare.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_frames.py" jpeg "$work"
dcmcjpeg +e1 "$work/one.dcm" "$work/one_jpeg.dcm"
dcmcjpeg +e1 "$work/many.dcm" "$work/many_jpeg.dcm"
/usr/bin/python3 "$here/make_frames.py" extract "$work/one_jpeg.dcm" "$work/frame.jpg"

seconds() { /usr/bin/python3 -c 'import sys,time,subprocess
t=time.perf_counter(); subprocess.run(sys.argv[1:], check=True); print(time.perf_counter()-t)' "$@"; }
best() { b=""; for i in 1 2 3; do t=$(seconds "$@"); b=$(/usr/bin/python3 -c "print(min(float('$t'), float('${b:-1e9}')))"); done; echo "$b"; }

t1=$(best dcmdjpeg "$work/one_jpeg.dcm" "$work/out1.dcm")
tn=$(best dcmdjpeg "$work/many_jpeg.dcm" "$work/outn.dcm")
echo "frame stream: $(stat -c %s "$work/frame.jpg") bytes"
/usr/bin/python3 -c "print('dcmdjpeg: %.3f ms a frame (1 frame %.1f ms, 101 frames %.1f ms)' % (($tn-$t1)/100*1000, $t1*1000, $tn*1000))"
TAVREN_BENCH_JPEG="$work/frame.jpg" "$build/bin/jpeg_decode_bench" --benchmark_filter=DecodeLossless16
