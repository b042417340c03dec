"""Checks `zvtool proc` against a plain reference of every operation.

usage: proc_check.py ZVTOOL WORKDIR [FIXTURE]

Fixtures: small 8-bit grey, 16-bit signed, 16-bit unsigned and RGB frames,
each without a selection, with a rectangle and with an elliptical mask. The
reference computes each pixel from the formulas with plain loops in float64,
as the operations do, so the results must be equal exactly. Prints one line
per failing case and 'N passed, M failed'; exits 1 on a failure.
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

W, H = 11, 9


# ---------------------------------------------------------------- reference

class Frame:
    def __init__(self, pixels, lo, hi, wide, inside):
        self.p = pixels  # H x W x C int64
        self.lo, self.hi, self.wide = lo, hi, wide
        self.inside = inside  # H x W bool

    def ct(self, v):
        if math.isnan(v):
            return self.lo
        return int(min(max(v, float(self.lo)), float(self.hi)))

    def window(self, x, y, r):
        return [(xx, yy) for yy in range(max(0, y - r), min(H - 1, y + r) + 1)
                for xx in range(max(0, x - r), min(W - 1, x + r) + 1)]

    def centre_and_sum(self, x, y, r, c):
        """The pixel, the sum of its clipped window and the window's size."""
        win = self.window(x, y, r)
        return int(self.p[y, x, c]), sum(int(self.p[yy, xx, c]) for xx, yy in win), len(win)

    def run(self, per_pixel):
        out = self.p.copy()
        for y in range(H):
            for x in range(W):
                if self.inside[y, x]:
                    v = per_pixel(x, y)
                    if v is not None:
                        out[y, x] = v
        return out

    def channels(self):
        return range(self.p.shape[2])


def per_channel(f, r, value):
    """A filter that sets each channel to value(p, s, n) of its own window."""
    def px(x, y):
        return [value(*f.centre_and_sum(x, y, r, c)) for c in f.channels()]
    return f.run(px)


def blur(f, r):
    return per_channel(f, r, lambda p, s, n: f.ct(s / n + 0.5))


def localaverage(f, r, t):
    def px(x, y):
        means = []
        for c in f.channels():
            p, s, n = f.centre_and_sum(x, y, r, c)
            means.append(p if n == 1 else f.ct((s - p) / (n - 1) + 0.5))
        if all(abs(m - int(f.p[y, x, c])) < t for c, m in enumerate(means)):
            return means
        return None
    return f.run(px)


def sharpenmore(f):
    return per_channel(f, 1, lambda p, s, n: f.ct(float(n * p - (s - p)) + 0.5))


def unsharpmask(f, r, a, t):
    k = a / 100.0

    def value(p, s, n):
        v = f.ct((1.0 + k) * p - k * float(s) / float(n))
        return v if abs(v - p) > t else p
    return per_channel(f, r, value)


def rank(f, r, which, t=0):
    def px(x, y):
        win = f.window(x, y, r)
        n = len(win)
        found = []
        for c in f.channels():
            values = sorted(min(max(int(f.p[yy, xx, c]), f.lo), f.hi) if f.wide else int(f.p[yy, xx, c])
                            for xx, yy in win)
            # The median is the value of rank n // 2 (from 1) of the sorted window: the 4th of 9.
            found.append({"min": values[0], "max": values[-1]}.get(which, values[max(1, n // 2) - 1]))
        if which == "dust" and not any(abs(int(f.p[y, x, c]) - m) > t for c, m in enumerate(found)):
            return None
        return found
    return f.run(px)


def laplacian(f, enhance):
    return per_channel(f, 1, lambda p, s, n: f.ct(float(s - ((n - 1) if enhance else n) * p) + 0.5))


def gradient(f, kind, enhance):
    def px(x, y):
        if x == 0 or y == 0 or x == W - 1 or y == H - 1:
            return None
        out = []
        for c in f.channels():
            g = lambda dx, dy: int(f.p[y + dy, x + dx, c])  # noqa: E731
            ul, u, ur, l, p, rr, dl, d, dr = (g(-1, -1), g(0, -1), g(1, -1), g(-1, 0), g(0, 0), g(1, 0),
                                              g(-1, 1), g(0, 1), g(1, 1))
            if kind == "kirsch":
                sides = [ul + u + ur, u + ur + rr, ur + rr + dr, rr + dr + d,
                         dl + d + dr, l + dl + d, ul + l + dl, l + ul + u]
                k = max(sides[i] - sides[(i + 4) % 8] for i in range(8))
                out.append(f.ct(float(math.trunc(0.5 * p + 0.5 * k))) if enhance else min(f.hi, max(k, f.lo)))
                continue
            if kind == "sobel":
                gy = 2 * (u - d) + ul + ur - dl - dr
                gx = 2 * (l - rr) + ul + dl - ur - dr
            else:
                gy = (ul + u + ur) - (dl + d + dr)
                gx = (ul + l + dl) - (ur + rr + dr)
            m = math.sqrt(float(gx * gx + gy * gy))
            if not f.wide and abs(gx) <= 255 and abs(gy) <= 255:
                m = min(max(m, float(f.lo)), float(f.hi))
            out.append(f.ct(0.5 * m + 0.5 * p if enhance else m))
        return out
    return f.run(px)


def gaussian(f, sigma):
    b = min(int(math.trunc(2.0 * sigma)), max(W, H))
    w = [2.718 ** (-float(d * d) / (2.0 * sigma * sigma)) / (sigma * math.sqrt(6.28318)) for d in range(-b, b + 1)]
    out = f.p.copy()
    for c in f.channels():
        for horizontal in (True, False):
            src = f.p[:, :, c].copy() if horizontal else out[:, :, c].copy()
            for y in range(H):
                for x in range(W):
                    if not f.inside[y, x]:
                        continue
                    ws = vs = 0.0
                    for d in range(-b, b + 1):
                        xx, yy = (x + d, y) if horizontal else (x, y + d)
                        if 0 <= xx < W and 0 <= yy < H:
                            ws += w[d + b]
                            vs += w[d + b] * int(src[yy, xx])
                    if ws > 0:
                        out[y, x, c] = f.ct(vs / ws + 0.5)
    return out


def kernel_value(total, used, divisor, ksum):
    if ksum == 0:
        return total
    w = float(used) * divisor / float(ksum)
    return total / w + 0.5 if w > 0 else total


def square(code):
    return (2, 3, 2) if code == 0 else (3 - code, 3 + code, 3)


def threshold_of(f, mask):
    return math.trunc(float(f.hi - f.lo) * mask["percent"] / 100.0 + 0.5) if mask["mode"] else 0


def keep_rule(old, new, mode, t):
    if t == 0:
        return new
    if mode == 1:
        return new if new - old > t else old
    if mode == 2:
        return new if new - old < t else old
    return old


def kernel_sums(f, plane, cells, sq, x, y):
    first, last, centre = sq
    used, total = 0, [0.0] * plane.shape[2]
    for r in range(first, last + 1):
        yy = y + r - centre
        if not 0 <= yy < H:
            continue
        for c in range(first, last + 1):
            xx = x + c - centre
            if not 0 <= xx < W:
                continue
            weight = cells[7 * r + c]
            used += weight
            for ch in range(plane.shape[2]):
                total[ch] += float(weight * int(plane[yy, xx, ch]))
    return used, total


def convolve(f, mask):
    sq = square(mask["size"])
    t = threshold_of(f, mask)
    ksum = [sum(k[7 * r + c] for r in range(sq[0], sq[1] + 1) for c in range(sq[0], sq[1] + 1))
            for k in mask["kernels"]]
    if mask["combine"] == 0:
        work = f.p.copy()
        for k, cells in enumerate(mask["kernels"]):
            out = work.copy()
            for y in range(H):
                for x in range(W):
                    if not f.inside[y, x]:
                        continue
                    used, total = kernel_sums(f, work, cells, sq, x, y)
                    for ch in f.channels():
                        v = math.trunc(kernel_value(total[ch], used, mask["divisors"][k], ksum[k])) + mask["offsets"][k]
                        v = min(max(v, f.lo), f.hi)
                        out[y, x, ch] = keep_rule(int(work[y, x, ch]), v, mask["mode"], t)
            work = out
        return work

    def px(x, y):
        responses = [[] for _ in f.channels()]
        for k, cells in enumerate(mask["kernels"]):
            used, total = kernel_sums(f, f.p, cells, sq, x, y)
            for ch in f.channels():
                responses[ch].append(math.trunc(kernel_value(total[ch], used, mask["divisors"][k], ksum[k]))
                                     + mask["offsets"][k])
        out = []
        for ch in f.channels():
            v = responses[ch]
            combined = {1: lambda: sum(v) / len(v), 4: lambda: min(v), 5: lambda: sorted(v)[len(v) // 2],
                        6: lambda: max(v), 7: lambda: math.sqrt(sum(float(a) * a for a in v))}[mask["combine"]]()
            value = min(max(math.trunc(combined), f.lo), f.hi)
            out.append(keep_rule(int(f.p[y, x, ch]), value, mask["mode"], t))
        return out
    return f.run(px)


# ---------------------------------------------------------------- cases

def grid(cells3=None, cells5=None, cells2=None):
    g = [0] * 49
    for size, cells in ((3, cells3), (5, cells5), (2, cells2)):
        if cells is None:
            continue
        first = {2: 2, 3: 2, 5: 1}[size]
        for r in range(size):
            for c in range(size):
                g[7 * (first + r) + first + c] = cells[size * r + c]
    return g


KERNELS = {
    "sharpen": {"size": 1, "combine": 0, "mode": 0, "percent": 0,
                "kernels": [grid(cells3=[0, -1, 0, -1, 5, -1, 0, -1, 0])], "divisors": [1], "offsets": [0]},
    # Not symmetric: the orientation of rows and columns shows.
    "skew5": {"size": 2, "combine": 0, "mode": 1, "percent": 3,
              "kernels": [grid(cells5=[1, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, -1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1])],
              "divisors": [11], "offsets": [4]},
    "two": {"size": 0, "combine": 0, "mode": 2, "percent": 10,
            "kernels": [grid(cells2=[1, 2, 0, 1])], "divisors": [4], "offsets": [-3]},
    "sequence": {"size": 1, "combine": 0, "mode": 0, "percent": 0,
                 "kernels": [grid(cells3=[1, 1, 1, 1, 1, 1, 1, 1, 1]), grid(cells3=[0, 0, 0, -1, 0, 1, 0, 0, 0])],
                 "divisors": [9, 1], "offsets": [0, 40]},
}
for mode in (1, 4, 5, 6, 7):
    KERNELS["combine%d" % mode] = {
        "size": 1, "combine": mode, "mode": 0, "percent": 0,
        "kernels": [grid(cells3=[-1, 0, 1, -2, 0, 2, -1, 0, 1]), grid(cells3=[1, 2, 1, 0, 0, 0, -1, -2, -1]),
                    grid(cells3=[1, 1, 1, 1, 2, 1, 1, 1, 1])],
        "divisors": [1, 1, 10], "offsets": [0, 7, 0]}

OPERATIONS = [
    (["blur", "1"], lambda f: blur(f, 1)),
    (["blur", "2"], lambda f: blur(f, 2)),
    (["localaverage", "1", "30"], lambda f: localaverage(f, 1, 30)),
    (["localaverage", "2", "900"], lambda f: localaverage(f, 2, 900)),
    (["sharpenmore"], sharpenmore),
    (["unsharpmask", "2", "150", "6"], lambda f: unsharpmask(f, 2, 150, 6)),
    (["min", "1"], lambda f: rank(f, 1, "min")),
    (["median", "1"], lambda f: rank(f, 1, "median")),
    (["median", "2"], lambda f: rank(f, 2, "median")),
    (["max", "2"], lambda f: rank(f, 2, "max")),
    (["dust", "1", "40"], lambda f: rank(f, 1, "dust", 40)),
    (["laplacian"], lambda f: laplacian(f, False)),
    (["enhance-laplacian"], lambda f: laplacian(f, True)),
    (["kirsch"], lambda f: gradient(f, "kirsch", False)),
    (["sobel"], lambda f: gradient(f, "sobel", False)),
    (["prewitt"], lambda f: gradient(f, "prewitt", False)),
    (["enhance-kirsch"], lambda f: gradient(f, "kirsch", True)),
    (["enhance-sobel"], lambda f: gradient(f, "sobel", True)),
    (["enhance-prewitt"], lambda f: gradient(f, "prewitt", True)),
    (["gaussian", "1.0"], lambda f: gaussian(f, 1.0)),
    (["gaussian", "1.7"], lambda f: gaussian(f, 1.7)),
] + [(["convolve", name], (lambda m: lambda f: convolve(f, m))(mask)) for name, mask in KERNELS.items()]


def write_kernel(path, mask):
    with open(path, "w") as out:
        out.write("size %d\ncombine %d\nthreshold %d %d\n" % (mask["size"], mask["combine"], mask["mode"],
                                                             mask["percent"]))
        for cells, divisor, offset in zip(mask["kernels"], mask["divisors"], mask["offsets"]):
            out.write("kernel %d %d\n" % (divisor, offset))
            for r in range(7):
                out.write(" ".join(str(v) for v in cells[7 * r:7 * r + 7]) + "\n")


def fixtures(work):
    rng = np.random.default_rng(36)
    frames = {
        "grey8": (rng.integers(0, 256, (1, H, W), dtype=np.uint8), "MONOCHROME2", False),
        "signed16": (rng.integers(-2000, 2000, (1, H, W)).astype(np.int16), "MONOCHROME2", True),
        "unsigned16": (rng.integers(0, 4096, (1, H, W)).astype(np.uint16), "MONOCHROME2", False),
        "rgb": (rng.integers(0, 256, (1, H, W, 3), dtype=np.uint8), "RGB", False),
    }
    paths = {}
    for name, (pixels, photometric, signed) in frames.items():
        path = os.path.join(work, name + ".dcm")
        make(path, pixels, photometric, 16 if pixels.dtype.itemsize == 2 else 8, signed=signed)
        array = pixels[0].astype(np.int64)
        paths[name] = (path, array if array.ndim == 3 else array[:, :, np.newaxis], pixels.dtype.itemsize == 2)
    return paths


def selections(work):
    ys, xs = np.mgrid[0:H, 0:W]
    ellipse = ((xs - 5.2) / 4.1) ** 2 + ((ys - 4.1) / 3.2) ** 2 <= 1.0
    mask_path = os.path.join(work, "ellipse.png")
    Image.fromarray((ellipse * 255).astype(np.uint8)).save(mask_path)
    rect = np.zeros((H, W), bool)
    rect[1:6, 2:8] = True
    return [("whole", [], np.ones((H, W), bool)), ("rect", ["--select", "2,1,7,5"], rect),
            ("ellipse", ["--mask", mask_path], ellipse)]


def job(work, index, fixture, selection, operation):
    args = list(operation[0])
    if args[0] == "convolve":
        args[1] = os.path.join(work, args[1] + ".kernel")
    return fixture[1][0], os.path.join(work, "out%d" % index), args + selection[1]


def check(work, index, fixture, selection, operation, got, note):
    (path, pixels, wide), (sel_name, sel_args, inside), (args, reference) = fixture[1], selection, operation
    out = os.path.join(work, "out%d" % index)
    label = "%s %s %s" % (fixture[0], sel_name, " ".join(operation[0]))
    if got is None:
        return label, "zvtool failed: " + note
    got = got.reshape(pixels.shape)
    if sel_args:
        tool_inside = np.fromfile(os.path.join(out, "selection.raw"), dtype=np.uint8).reshape(H, W) != 0
        if not np.array_equal(tool_inside, inside):
            return label, "selection differs from the mask"
    lo, hi = (note["minimum"], note["maximum"]) if wide else (0, 255)
    want = reference(Frame(pixels, lo, hi, wide, inside))
    if not np.array_equal(got, want):
        bad = np.argwhere(got != want)[0]
        return label, "differs at %s: %d, reference %d (%d pixels)" % (
            tuple(bad), got[tuple(bad)], want[tuple(bad)], int((got != want).sum()))
    if not np.array_equal(got[~inside], pixels[~inside]):
        return label, "a pixel outside the selection changed"
    return label, None


def main():
    zvtool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for name, mask in KERNELS.items():
        write_kernel(os.path.join(work, name + ".kernel"), mask)
    only = sys.argv[3] if len(sys.argv) > 3 else None
    cases = [(f, s, o) for f in fixtures(work).items() if only in (None, f[0])
             for s in selections(work) for o in OPERATIONS]
    return run_cases(zvtool, work, cases, lambda index, case: job(work, index, *case),
                     lambda index, case, got, note: check(work, index, *case, got, note))


if __name__ == "__main__":
    sys.exit(main())
