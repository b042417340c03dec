"""Checks the frequency filters and power spectra of `zvtool proc` against a
numpy reference of the engine (the same padding, separable gains and lift,
in float64).

usage: fft_check.py ZVTOOL WORKDIR [FIXTURE]

Filters must agree within 1 at every pixel of 8-bit, 16-bit and each channel
of RGB fixtures, with and without an elliptical selection; power spectra on
at least 99.9 % of the pixels. Prints failing cases and 'N passed, M
failed'; exits 1 on a failure.
"""
import math
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "imaging", "tests"))
sys.path.insert(0, HERE)
from decode_check import make  # noqa: E402
from check_common import run_cases  # noqa: E402

W, H = 45, 30
POLE = 65535.9995


def padded(n):
    e = float(np.float32(math.log(n) / math.log(2)))
    if e != math.trunc(e):
        e = math.trunc(e) + 1
    return int(2.0 ** float(e) + 0.5)


def butterworth(kind, n, order, c1, c2=0):
    r = np.zeros(n)
    h = (c2 - c1) / 2.0
    centre = c1 + h
    for i in range(n // 2):
        if kind == 0:
            x = i / c1
        elif kind == 1:
            x = (i - centre) / h
        elif kind == 2:
            x = POLE if i == centre else h / (i - centre)
        else:
            x = POLE if i == 0 else c1 / i
        r[i] = r[n - 1 - i] = 1.0 / (1.0 + 0.414 * (x * x) ** order)
    return r


def chebyshev_lowpass(n, order, c1):
    r = np.zeros(n)
    for i in range(n // 2):
        x = i / c1
        if i <= c1:
            t = math.cos(order * math.acos(x))
        else:
            u = math.log(abs(x) + math.sqrt(x * x - 1))
            t = (2.7 ** (order * u) + 2.7 ** (-order * u)) / 2
        r[i] = r[n - 1 - i] = 1.0 / (1.0 + 0.414 * t * t)
    return r


def inverse(n, exponent, cut):
    r = np.zeros(n)
    for i in range(n // 2):
        r[i] = r[n - 1 - i] = min(1.0, 0.707 * (i / cut) ** exponent)
    return r


def lift(r, floor):
    if floor >= 1:
        return r
    top = r.max()
    return r / (top / (top - floor)) + floor


def gains(length, pad, mx, r):
    g = np.zeros(pad)
    if length == 1:
        g[0] = r[0]
        return g
    for v in range(length // 2):
        p = v * mx / length
        q = int(p)
        f = p - q
        g[v] = g[pad - 1 - v] = ((1 - f) * r[q] + f * r[min(q + 1, mx - 1)]) / pad
    for v in range(length // 2, pad // 2):
        g[v] = g[pad - 1 - v] = r[length // 2 - 1] / pad
    return g


def range16(plane):
    inside_lo = plane[plane > -16384]
    inside_hi = plane[plane < 16384]
    return int(inside_lo.min()), int(inside_hi.max())


def filter_plane(plane, r, lo, hi):
    h, w = plane.shape
    n, m = padded(w), padded(h)
    mx = max(w, h)
    z = np.pad(plane.astype(np.float64), ((0, m - h), (0, n - w)), mode="edge").astype(np.complex128)
    z = np.fft.fft(np.conj(gains(w, n, mx, r)[None, :] * np.fft.fft(z, axis=1)), axis=1)
    z = np.fft.fft(np.conj(gains(h, m, mx, r)[:, None] * np.fft.fft(z, axis=0)), axis=0)
    out = z.real[:h, :w]
    d = min(out.min(), 0.0)
    return np.clip(np.trunc(out - d + 0.5), lo, hi).astype(np.int64)


def spectrum_plane(plane, lo, hi):
    h, w = plane.shape
    n, m = padded(w), padded(h)
    z = np.full((m, n), float(lo))
    z[:h, :w] = np.clip(plane, lo, hi)
    ys, xs = np.mgrid[0:m, 0:n]
    z[(xs + ys) % 2 == 1] *= -1
    mag = np.abs(np.fft.fft2(z)).astype(np.float32).astype(np.float64)
    mag[mag == 0] = np.finfo(np.float32).smallest_subnormal
    p = np.log10(0.5 * mag) / math.log10(2)
    p = p.astype(np.float32).astype(np.float64)
    rounded = np.trunc(p + 0.5)
    pmin, pmax = rounded.min(), rounded.max()
    scale = 0.0 if pmax == pmin else float(np.float32((hi - lo) / (pmax - pmin)))
    out = np.zeros((h, w), np.int64)
    for y in range(h):
        fy = y * (m / h)
        t = int(fy)
        u = min(t + 1, m - 1)
        a = fy - t
        for x in range(w):
            fx = x * (n / w)
            s = int(fx)
            s1 = min(s + 1, n - 1)
            b = fx - s
            v = ((1 - a) * (1 - b) * p[t, s] + (1 - a) * b * p[t, s1] + a * (1 - b) * p[u, s] + a * b * p[u, s1])
            level = np.float32(lo) + np.float32(math.trunc(v) - pmin) * np.float32(scale)
            out[y, x] = min(max(math.trunc(float(level)), lo), hi)
    return out


def reference_filter(pixels, wide, inside, response):
    """pixels: H x W x C; the whole image, or the selection's box pasted through the mask."""
    out = pixels.copy()
    if inside is None:
        box = (0, H, 0, W)
    else:
        ys, xs = np.nonzero(inside)
        box = (ys.min(), ys.max() + 1, xs.min(), xs.max() + 1)
    region = pixels[box[0]:box[1], box[2]:box[3]]
    filtered = np.empty_like(region)
    for c in range(pixels.shape[2]):
        lo, hi = range16(region[:, :, c]) if wide else (0, 255)
        filtered[:, :, c] = filter_plane(region[:, :, c], response, lo, hi)
    if inside is None:
        return filtered
    part = out[box[0]:box[1], box[2]:box[3]]
    mask = inside[box[0]:box[1], box[2]:box[3]]
    part[mask] = filtered[mask]
    return out


FILTERS = [
    (["fft-lowpass", "0", "2", "6", "0"], lambda n: butterworth(0, n, 2, 6)),
    (["fft-highpass", "0", "1", "4", "0.3"], lambda n: lift(butterworth(3, n, 1, 4), 0.3)),
    (["fft-bandpass", "0", "2", "3", "12", "0.1"], lambda n: lift(butterworth(1, n, 2, 3, 12), 0.1)),
    (["fft-bandreject", "0", "3", "4", "10", "0"], lambda n: butterworth(2, n, 3, 4, 10)),
    (["fft-lowpass", "1", "2", "8", "0"], lambda n: chebyshev_lowpass(n, 2, 8)),
    (["fft-inverse", "2", "9", "0.5"], lambda n: lift(inverse(n, 2, 9), 0.5)),
    (["fft-custom", "CUSTOM"], lambda n: custom(n)),
]


def custom(n):
    r = np.zeros(n)
    for i in range(n // 2):
        r[i] = r[n - 1 - i] = 0.25 + 0.75 * abs(math.cos(i / 3.0))
    return r


def job(work, index, case):
    path, sel_args, args = case[2], case[5], case[7]
    args = [os.path.join(work, "custom.fft") if a == "CUSTOM" else a for a in args]
    return path, os.path.join(work, "out%d" % index), args + sel_args


def check(work, case, got, note):
    kind, name, path, pixels, wide, sel_args, inside, args, reference = case
    args = [os.path.join(work, "custom.fft") if a == "CUSTOM" else a for a in args]
    label = "%s %s %s" % (name, "ellipse" if sel_args else "whole", " ".join(args[:1] + args[1:]))
    if got is None:
        return label, "zvtool failed: " + note
    if kind == "filter":
        want = reference_filter(pixels, wide, inside, reference(max(W, H)))
        got = got.reshape(want.shape)
        diff = np.abs(got - want)
        if diff.max() > 1:
            return label, "differs by up to %d at %s" % (diff.max(), np.argwhere(diff > 1)[0])
        if inside is not None:
            ys, xs = np.nonzero(inside)
            if not np.array_equal(got[~inside], pixels[~inside]):
                return label, "a pixel outside the selection changed"
            corner = (ys.min(), xs.min())
            if inside[corner] or not np.array_equal(got[corner], pixels[corner]):
                return label, "the box's corner did not keep the source"
        return label, None
    # spectra
    plane = pixels[:, :, 0]
    if pixels.shape[2] == 3:
        channel = {"spectrum": None, "spectrum-red": 0, "spectrum-green": 1, "spectrum-blue": 2}[args[0]]
        if channel is None:
            f = pixels.astype(np.float32)
            plane = np.clip(np.trunc((np.float32(0.299) * f[:, :, 0] + np.float32(0.587) * f[:, :, 1]
                                      + np.float32(0.114) * f[:, :, 2]).astype(np.float64) + 0.5), 0, 255)
        else:
            plane = pixels[:, :, channel]
        if note["bitsPerPixel"] != 8:
            return label, "colour spectrum is not an 8-bit image"
    got = got.reshape(plane.shape)
    compared = np.ones(plane.shape, bool)
    if inside is not None:
        # Only the selection's box is transformed: a grey source keeps its pixels outside the
        # mask, a colour source gets the box's spectrum over the whole box.
        ys, xs = np.nonzero(inside)
        top, bottom, left, right = ys.min(), ys.max() + 1, xs.min(), xs.max() + 1
        compared = np.ones((bottom - top, right - left), bool)
        if pixels.shape[2] == 1:
            if not np.array_equal(got[~inside], plane[~inside]):
                return label, "a pixel outside the selection changed"
            if inside[top, left] or got[top, left] != plane[top, left]:
                return label, "the box's corner did not keep the source"
            compared = inside[top:bottom, left:right]
        plane = plane[top:bottom, left:right]
        got = got[top:bottom, left:right]
    lo, hi = range16(plane) if wide else (int(plane.min()), int(plane.max()))
    want = spectrum_plane(plane.astype(np.float64), lo, hi)
    got, want = got[compared], want[compared]
    if got.min() < lo or got.max() > hi:
        return label, "spectrum leaves the input's range"
    equal = np.mean(got == want)
    if equal < 0.999:
        return label, "spectrum equals the reference on %.2f %% only" % (100 * equal)
    return label, None


def main():
    zvtool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "custom.fft"), "w") as f:
        for v in custom(max(W, H))[:max(W, H) // 2]:
            f.write("%.5f\r\n" % v)
    rng = np.random.default_rng(37)
    ys, xs = np.mgrid[0:H, 0:W]
    smooth = 60 + 40 * np.sin(xs / 4.0) + 30 * np.cos(ys / 3.0)
    fixtures = {
        "grey8": (np.clip(smooth + rng.integers(-20, 20, (H, W)), 0, 255).astype(np.uint8), "MONOCHROME2", False),
        "signed16": ((smooth * 20 - 1500 + rng.integers(-200, 200, (H, W))).astype(np.int16), "MONOCHROME2", True),
        "unsigned16": ((smooth * 25 + rng.integers(0, 300, (H, W))).astype(np.uint16), "MONOCHROME2", False),
        "rgb": (np.stack([np.clip(smooth + rng.integers(-30, 30, (H, W)), 0, 255) for _ in range(3)], axis=2)
                .astype(np.uint8), "RGB", False),
    }
    ellipse = ((xs - 21.5) / 15.0) ** 2 + ((ys - 14.0) / 10.0) ** 2 <= 1.0
    mask_path = os.path.join(work, "ellipse.png")
    Image.fromarray((ellipse * 255).astype(np.uint8)).save(mask_path)
    cases = []
    only = sys.argv[3] if len(sys.argv) > 3 else None
    for name, (pixels, photometric, signed) in fixtures.items():
        if only not in (None, name):
            continue
        path = os.path.join(work, name + ".dcm")
        make(path, pixels[np.newaxis], photometric, 16 if pixels.dtype.itemsize == 2 else 8, signed=signed)
        array = pixels.astype(np.int64)
        array = array if array.ndim == 3 else array[:, :, np.newaxis]
        wide = pixels.dtype.itemsize == 2
        for args, reference in FILTERS:
            cases.append(("filter", name, path, array, wide, [], None, args, reference))
            cases.append(("filter", name, path, array, wide, ["--mask", mask_path], ellipse, args, reference))
        spectra = ["spectrum"] + (["spectrum-red", "spectrum-green", "spectrum-blue"] if name == "rgb" else [])
        for s in spectra:
            cases.append(("spectrum", name, path, array, wide, [], None, [s], None))
            cases.append(("spectrum", name, path, array, wide, ["--mask", mask_path], ellipse, [s], None))
    return run_cases(zvtool, work, cases, lambda index, case: job(work, index, case),
                     lambda index, case, got, note: check(work, case, got, note))


if __name__ == "__main__":
    sys.exit(main())
