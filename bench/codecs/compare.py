#!/usr/bin/python3
"""Codec speed on a real-size series beside the reference tools, in one run.

usage: bench/codecs/compare.py BUILD_DIR [FRAMES]   (a Release build with the benchmarks)

Makes a FRAMES-frame (default 50) 512 x 512 12-bit CT-like series, compresses it as JPEG
Lossless SV1 (dcmcjpeg +e1), JPEG 2000 lossless (gdcmconv --j2k) and RLE (dcmcrle), and decodes
each with the reference tool (dcmdjpeg, gdcmconv --raw, dcmdrle) and with ours: the viewer's
image file object decoding every frame at open (series_decode), and the DICOM layer reading,
decoding and writing the file uncompressed as the tools do (layer_decode, a program holding only
the layer). Each program runs as its own process, best wall
time of ROUNDS runs, peak memory of that process. Then the lossless encode of one slice, ours
beside the toolkit's IJG build.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

ROUNDS = int(os.environ.get("ROUNDS", "5"))


def series(path, frames):
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:512, 0:512]
    r = np.hypot(x - 256, y - 256)
    stack = []
    for f in range(frames):
        v = np.where(r < 200, 1040 + 30 * np.sin(x / 17.0 + f / 5) * np.cos(y / 23.0), 24.0)
        v = np.where((r > 185 - f % 7) & (r < 200), 2200, v)
        v = v + rng.normal(0, 12, v.shape)
        stack.append(np.clip(v, 0, 4095).astype(np.uint16))
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7.3"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = generate_uid(), generate_uid()
    ds.Modality, ds.PatientID, ds.PatientName = "CT", "BENCH", "Bench^Series"
    ds.Rows = ds.Columns = 512
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.NumberOfFrames = frames
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = np.stack(stack).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def run(args, output=None):
    """Best wall time (s) of ROUNDS runs, the peak memory (MB) and the processor time (s, all
    threads) of that run, measured by GNU time (a child forked from this process would count
    this process's memory too). Every program writes a new file: the previous run's output is
    removed first, so that no program pays for the last one's (truncating it, or the file
    system's flush when a file is replaced by renaming)."""
    best, peak, cpu = None, 0, 0
    for _ in range(ROUNDS):
        if output and os.path.exists(output):
            os.remove(output)
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", *args], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("%s failed: %s" % (" ".join(args), done.stderr))
        if best is None or wall < best:
            rss, user, system = done.stderr.strip().splitlines()[-1].split()
            best, peak, cpu = wall, int(rss) / 1024.0, float(user) + float(system)
    return best, peak, cpu


def pixels(path):
    return np.frombuffer(pydicom.dcmread(path).PixelData, dtype="<u2")


def main():
    build = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    tool = os.path.join(build, "bin", "series_decode")
    layer = os.path.join(build, "bin", "layer_decode")
    encode = os.path.join(build, "bin", "lossless_encode_bench")
    with tempfile.TemporaryDirectory() as work:
        native = os.path.join(work, "native.dcm")
        series(native, frames)
        original = pixels(native)
        files = {
            "JPEG Lossless SV1": ("jpeg.dcm", ["dcmcjpeg", "+e1"], ["dcmdjpeg"], "1/3 of"),
            "JPEG 2000 lossless": ("j2k.dcm", ["gdcmconv", "--j2k"], ["gdcmconv", "--raw"], "at most"),
            "RLE": ("rle.dcm", ["dcmcrle"], ["dcmdrle"], "at most"),
        }
        print("%d-frame 512x512 12-bit series (%.1f MB of pixels), %d cores, load %.1f, best of %d runs"
              % (frames, original.nbytes / 1e6, os.cpu_count(), os.getloadavg()[0], ROUNDS))
        print("%-19s %-16s %15s %15s %7s %15s %7s  target" % (
            "codec", "reference", "reference", "ours: viewer", "ratio", "ours: layer", "ratio"))
        for name, (file, make, reference, target) in files.items():
            compressed = os.path.join(work, file)
            subprocess.run([*make, native, compressed], check=True, stdout=subprocess.DEVNULL)
            ref_out, ours_out = os.path.join(work, "ref.dcm"), os.path.join(work, "ours.dcm")
            t_ref, m_ref, c_ref = run([*reference, compressed, ref_out], ref_out)
            t_view, m_view, c_view = run([tool, "viewer", compressed])
            t_layer, m_layer, c_layer = run([layer, compressed, ours_out], ours_out)
            view_out = os.path.join(work, "viewer.raw")
            subprocess.run([tool, "viewer", compressed, view_out], check=True)
            same = (np.array_equal(pixels(ours_out), original) and np.array_equal(pixels(ref_out), original) and
                    np.array_equal(np.fromfile(view_out, dtype="<u2"), original))
            print("%-19s %-16s %7.0f ms %4.0f MB %7.0f ms %4.0f MB %6.2fx %7.0f ms %4.0f MB %6.2fx  time %s ref%s"
                  % (name, reference[0], t_ref * 1e3, m_ref, t_view * 1e3, m_view, t_view / t_ref,
                     t_layer * 1e3, m_layer, t_layer / t_ref, target, "" if same else "  PIXELS DIFFER"))
            print("%-19s %-16s %18s %13s %6.2fx %13s %6.2fx  memory at most 1.5x"
                  % ("", "", "", "", m_view / m_ref, "", m_layer / m_ref))
            print("%-19s %-16s %7.0f ms cpu %10.0f ms cpu %6.2fx %7.0f ms cpu %6.2fx  (all threads)"
                  % ("", "", c_ref * 1e3, c_view * 1e3, c_view / max(c_ref, 1e-3), c_layer * 1e3,
                     c_layer / max(c_ref, 1e-3)))
        print()
        subprocess.run([encode], check=True)


if __name__ == "__main__":
    main()
