#!/bin/sh
# Times the viewer's decode of a 512 x 512 16-bit lossless JPEG frame beside dcmdjpeg, and of
# the same frame in lossless JPEG 2000 beside opj_decompress. The tools are timed on 1 and on
# 101 frames so that their start-up drops out: per frame = (t101 - t1) / 100.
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
gdcmconv --j2k "$work/one.dcm" "$work/one_j2k.dcm"
gdcmconv --j2k "$work/many.dcm" "$work/many_j2k.dcm"
mkdir "$work/j2k1" "$work/j2kn"
/usr/bin/python3 "$here/make_frames.py" extract "$work/one_j2k.dcm" "$work/j2k1/f0.j2k"
/usr/bin/python3 "$here/make_frames.py" extract-all "$work/many_j2k.dcm" "$work/j2kn"

seconds() { /usr/bin/python3 -c 'import sys,time,subprocess
t=time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(time.perf_counter()-t)' "$@"; }
best() { b=""; for i in 1 2 3; do t=$(seconds "$@"); b=$(/usr/bin/python3 -c "print(min(float('$t'), float('${b:-1e9}')))"); done; echo "$b"; }

t1=$(best dcmdjpeg "$work/one_jpeg.dcm" "$work/out1.dcm")
tn=$(best dcmdjpeg "$work/many_jpeg.dcm" "$work/outn.dcm")
j1=$(best opj_decompress -ImgDir "$work/j2k1" -OutFor RAW)
jn=$(best opj_decompress -ImgDir "$work/j2kn" -OutFor RAW)
echo "JPEG frame: $(stat -c %s "$work/frame.jpg") bytes, JPEG 2000 frame: $(stat -c %s "$work/j2k1/f0.j2k") bytes"
/usr/bin/python3 -c "print('dcmdjpeg: %.3f ms a frame (1 frame %.1f ms, 101 frames %.1f ms)' % (($tn-$t1)/100*1000, $t1*1000, $tn*1000))"
/usr/bin/python3 -c "print('opj_decompress: %.3f ms a frame (1 frame %.1f ms, 101 frames %.1f ms)' % (($jn-$j1)/100*1000, $j1*1000, $jn*1000))"
TAVREN_BENCH_JPEG="$work/frame.jpg" TAVREN_BENCH_J2K="$work/j2k1/f0.j2k" "$build/bin/jpeg_decode_bench"
