"""Checks the table-driven tone operations and the subtraction of `zvtool proc`
against a numpy reference of their tables.

usage: tone_check.py ZVTOOL WORKDIR [FIXTURE]

Fixtures: 8-bit grey, palette colour, 16-bit signed, 16-bit unsigned and RGB
frames (a second frame of each serves as the subtraction mask), without and
with an elliptical selection mask. Results must be equal exactly; outside the
mask the source stays. Prints failing cases and 'N passed, M failed'; exits 1
on a failure.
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
from check_common import run_cases, run_tool  # noqa: E402

W, H = 23, 17


def grey_of(rgb):
    r, g, b = (rgb[..., i].astype(np.float64) for i in range(3))
    return np.clip(np.trunc(0.299 * r + 0.587 * g + 0.114 * b + 0.5), 0, 255).astype(np.int64)


class Img:
    def __init__(self, p, wide, lo, hi, inside):
        self.p, self.wide, self.lo, self.hi, self.inside = p, wide, lo, hi, inside
        self.colour = p.shape[2] == 3

    def apply(self, tables):
        out = self.p.copy()
        for c in range(self.p.shape[2]):
            t = tables[c] if isinstance(tables[0], (list, np.ndarray)) else tables
            if self.wide:
                v = self.p[:, :, c]
                idx = np.clip(v, self.lo, self.hi) - self.lo
                out[:, :, c] = np.where(self.inside, np.asarray(t)[idx], v)
            else:
                out[:, :, c] = np.where(self.inside, np.asarray(t)[self.p[:, :, c]], self.p[:, :, c])
        return out

    def hist256(self, plane):
        return np.bincount(plane[self.inside].ravel(), minlength=256)

    def hist16(self):
        v = self.p[:, :, 0][self.inside]
        v = v[v >= self.lo]
        return np.bincount(np.minimum(v, self.hi) - self.lo, minlength=self.hi - self.lo + 1)

    def n_box(self):
        ys, xs = np.nonzero(self.inside)
        return (ys.max() - ys.min() + 1) * (xs.max() - xs.min() + 1)


def stretch(h, t):
    low = next((i for i in range(0, 255) if h[i] > t), 0)
    high = next((i for i in range(255, 0, -1) if h[i] > t), 255)
    if low == high:
        high += 1
    return [min(max(math.trunc((i - low) / (high - low) * 255 + 0.5), 0), 255) for i in range(256)]


def autolevels(f, same=False):
    if f.wide:
        r = f.hi - f.lo
        h = f.hist16()
        low = next((k for k in range(0, r) if h[k] != 0), 0)
        high = next((k for k in range(r, 0, -1) if h[k] != 0), r)
        if low == high:
            high += 1
        return f.apply([min(max(math.trunc((k - low) / (high - low) * r + 0.5) + f.lo, f.lo), f.hi) for k in range(r + 1)])
    n = f.n_box()
    t = n / math.sqrt(n)
    if not f.colour:
        return f.apply(stretch(f.hist256(f.p[:, :, 0]), t))
    if same:
        return f.apply(stretch(f.hist256(grey_of(f.p)), t))
    return f.apply([stretch(f.hist256(f.p[:, :, c]), t) for c in range(3)])


def invert(f):
    if f.wide:
        return f.apply([f.hi - k for k in range(f.lo, f.hi + 1)])
    return f.apply(list(range(255, -1, -1)))


def eq_table(h, unit):
    c = np.cumsum(h)
    return [min(math.trunc(c[k] / unit + 0.5), 255) for k in range(256)]


def equalize(f, per_channel=False):
    n_sel = int(f.inside.sum())
    if f.wide:
        r = f.hi - f.lo
        c = np.cumsum(f.hist16())
        unit = n_sel / (r + 1)
        t = [math.trunc(c[k] / unit + 0.5) for k in range(r + 1)]
        step = f.apply(t)
        min2, max2 = int(step.min()), int(step.max())
        back = [min(max(min2 + j if max2 == min2 else f.lo + math.trunc(j / (max2 - min2) * r + 0.5), f.lo), f.hi)
                for j in range(max2 - min2 + 1)]
        return Img(step, True, min2, max2, f.inside).apply(back)
    if not f.colour:
        step = f.apply(eq_table(f.hist256(f.p[:, :, 0]), n_sel / 256))
    elif per_channel:
        step = f.apply([eq_table(f.hist256(f.p[:, :, c]), n_sel / 256) for c in range(3)])
    else:
        step = f.apply(eq_table(sum(f.hist256(f.p[:, :, c]) for c in range(3)), 3 * n_sel / 256))
    return autolevels(Img(step, False, 0, 255, f.inside))


def gamma_table(g):
    g = min(max(g, 0.2), 5.0)
    return [min(255, math.trunc((i / 255) ** (1 / g) * 255 + 0.5)) for i in range(256)]


def gamma(f, g):
    if f.wide:
        g = min(max(g, 0.2), 5.0)
        n = f.hi - f.lo + 1
        return f.apply([f.lo if n == 1 else min(max(math.trunc(f.lo + (n - 1) * (k / (n - 1)) ** (1 / g)), f.lo), f.hi)
                        for k in range(n)])
    return f.apply(gamma_table(g))


def gamma_color(f, r, g, b):
    if not f.colour:
        return gamma(f, r)
    return f.apply([gamma_table(r), gamma_table(g), gamma_table(b)])


def byte_clamp(v):
    v = int(np.int16(np.int64(v)))
    return min(max(v, 0), 255)


def brightness(f, b, c):
    if f.wide:
        lo, hi = f.lo, f.hi
        r = hi - lo
        s = b / 100 * (r + 1)
        t = [min(max(math.trunc(lo + k + s), lo), hi) for k in range(r + 1)]
        if c:
            if r == 0:
                t = [lo] * len(t)
            else:
                w = 0.5 - abs(c) / 100 * r / 2
                a_lo, a_hi = math.trunc(lo - w), math.trunc(hi + w)
                t = [min(max(math.trunc((e - lo) * (a_hi - a_lo) / r + a_lo + 0.5), lo), hi) for e in t]
                if c > 0:
                    v = c / 100 * r + 0.5
                    b_lo, b_hi = math.trunc(lo - v), math.trunc(hi + v)
                    t = [min(max(math.trunc((e - a_lo) * (b_hi - b_lo) / (a_hi - a_lo) + b_lo + 0.5), lo), hi) for e in t]
        out = f.apply(t)
        return np.where(f.p < lo, f.p, out)
    s = b / 100 * 255
    t = [byte_clamp(math.trunc(i + s)) for i in range(256)]
    if c:
        if not f.colour:
            u = 0.5 + abs(c) / 100 * 127.5
            a0, a255 = math.trunc(u), math.trunc(255 - u)
            t = [byte_clamp(math.trunc((e - 255) * (a0 - a255) / -255 + a255 + 0.5)) for e in t]
            if c > 0:
                v = 0.5 - c / 100 * 255
                b0, b255 = math.trunc(v), math.trunc(255 - v)
                t = [byte_clamp(math.trunc((e - a255) * (b0 - b255) / (a0 - a255) + b255 + 0.5)) for e in t]
        else:
            mapped = np.asarray(t)[f.p[f.inside]]
            lo, hi = int(mapped.min()), int(mapped.max())
            r = hi - lo
            if r <= 0:
                t = [lo] * 256
            else:
                w = 0.5 - abs(c) / 100 * r / 2
                a_lo, a_hi = math.trunc(lo - w), math.trunc(hi + w)
                t = [byte_clamp(math.trunc((e - lo) * (a_hi - a_lo) / r + a_lo + 0.5)) for e in t]
                if c > 0 and a_hi != a_lo:
                    v = c / 100 * r + 0.5
                    b_lo, b_hi = math.trunc(lo - v), math.trunc(hi + v)
                    t = [byte_clamp(math.trunc((e - a_lo) * (b_hi - b_lo) / (a_hi - a_lo) + b_lo + 0.5)) for e in t]
    return f.apply(t)


def as_written(values):
    """The values as the curve file holds them."""
    return [float("%.6f" % v) for v in values]


CURVE = as_written(min(1.0, (i / 255) ** 0.7 * 0.9 + 0.05) for i in range(256))
CURVE_G = as_written(1 - i / 255 for i in range(256))
CURVE_B = as_written(0.5 + 0.5 * math.sin(i / 40) for i in range(256))


def wide_curve(n):
    return as_written((k / (n - 1)) ** 0.8 for k in range(n))


def curves(f, three):
    if f.wide:
        n = f.hi - f.lo + 1
        return f.apply([min(max(math.trunc(f.lo + (f.hi - f.lo) * v), f.lo), f.hi) for v in wide_curve(n)])
    table = lambda cv: [min(max(math.trunc(v * 255), 0), 255) for v in cv]  # noqa: E731
    if f.colour:
        return f.apply([table(CURVE), table(CURVE_G if three else CURVE), table(CURVE_B if three else CURVE)])
    return f.apply(table(CURVE))


def rgb_to_hsv(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    v = mx / 255
    if mx == 0:
        return 0.0, 0.0, v
    s = (mx - mn) / mx
    if s == 0:
        return 0.0, s, v
    d = mx - mn
    if r == mx:
        h = 60 * (g - b) / d
    elif g != mx:
        h = 60 * (r - g) / d + 240
    else:
        h = 60 * (b - r) / d + 120
    return (h + 360 if h < 0 else h), s, v


def hsv_to_rgb(h, s, v):
    byte = lambda x: int(min(max(x, 0.0), 255.0))  # noqa: E731
    if s == 0:
        return (byte(v * 255),) * 3
    a = h / 60
    i = math.floor(a)
    fr = a - i
    p, q, t, w = byte(v * (1 - s) * 255), byte(v * (1 - s * fr) * 255), byte(v * (1 - s * (1 - fr)) * 255), byte(v * 255)
    return {0: (w, t, p), 1: (q, w, p), 2: (p, w, t), 3: (p, q, w), 4: (t, p, w)}.get(i, (w, p, q))


def adjust(rgb, hh, ss, vv):
    h, s, v = rgb_to_hsv(*rgb)
    h += hh
    if h < 0:
        h += 360
    if h > 360:
        h -= 360
    s = min(max(s + ss / 100 * s, 0.0), 1.0)
    v = min(max(v + vv / 100 * v, 0.0), 1.0)
    return hsv_to_rgb(h, s, v)


def hsv(f, hh, ss, vv):
    if f.wide:
        return f.p.copy()
    if not f.colour:
        return f.apply([adjust((i, i, i), hh, ss, vv)[0] for i in range(256)])
    out = f.p.copy()
    for y, x in zip(*np.nonzero(f.inside)):
        out[y, x] = adjust(tuple(int(v) for v in f.p[y, x]), hh, ss, vv)
    return out


def threshold(f, lo, hi, mode, channel=None):
    if f.wide:
        mn, mx = f.lo, f.hi
        r = mx - mn
        v = f.p[:, :, 0]
        k = np.clip(v, mn, mx) - mn
        win = [(mx if mn + i == lo else mn) if hi == lo else min(max(mn + math.trunc((mn + i - lo) / (hi - lo) * r + 0.5), mn), mx)
               for i in range(r + 1)]
        st = [mn if r == 0 else min(max(math.trunc(i / r * (hi - lo) + lo + 0.5), mn), mx) for i in range(r + 1)]
        new = {0: np.where(v < lo, mn, np.where(v > hi, mx, v)), 1: np.asarray(win)[k],
               2: np.where((v < lo) | (v > hi), mn, mx), 3: np.asarray(st)[k]}[mode]
        out = f.p.copy()
        out[:, :, 0] = np.where(f.inside & (v >= mn), new, v)
        return out
    win = np.asarray([(255 if i == lo else 0) if hi == lo else min(max(math.trunc((i - lo) / (hi - lo) * 255 + 0.5), 0), 255)
                      for i in range(256)])
    st = np.asarray([min(max(math.trunc(lo + (hi - lo) * i / 255 + 0.5), 0), 255) for i in range(256)])
    level = grey_of(f.p) if f.colour else f.p[:, :, 0]
    out = f.p.copy()
    chans = [channel] if channel is not None else range(f.p.shape[2])
    for c in chans:
        p = f.p[:, :, c]
        new = {0: np.where(level < lo, 0, np.where(level > hi, 255, p)), 1: win[p],
               2: np.where((level < lo) | (level > hi), 0, 255), 3: st[p]}[mode]
        out[:, :, c] = np.where(f.inside, new, p)
    return out


def subtract(f, mask, dx, dy, inv):
    if f.colour:
        return f.p.copy()
    a, b = f.p[:, :, 0], mask[:, :, 0]
    d = np.zeros_like(a)
    over = np.zeros(a.shape, bool)
    for y in range(H):
        for x in range(W):
            if 0 <= x - dx < W and 0 <= y - dy < H:
                over[y, x] = True
                d[y, x] = (b[y - dy, x - dx] - a[y, x]) if inv else (a[y, x] - b[y - dy, x - dx])
    m = int(np.abs(d[over]).max()) if over.any() else 0
    out = np.empty_like(a)
    if not f.wide:
        fac = 101.4 / m if m > 0 else 1.0
        for y in range(H):
            for x in range(W):
                out[y, x] = min(max(int(np.int16(math.trunc(fac * d[y, x] + 127))), 0), 255) if over[y, x] else 127
    else:
        r = f.hi - f.lo
        mid = f.lo + (r + 1) // 2
        w = (((r + 1) // 2) - (r + 1) / 10) / m if m > 0 else 1.0
        for y in range(H):
            for x in range(W):
                out[y, x] = min(max(math.trunc(mid + w * d[y, x]), f.lo), f.hi) if over[y, x] else mid
    return out[:, :, np.newaxis]


OPS = [
    (["autolevels"], lambda f, m: autolevels(f)),
    (["autocontrast"], lambda f, m: autolevels(f, same=f.colour)),
    (["invert"], lambda f, m: invert(f)),
    (["equalize"], lambda f, m: equalize(f)),
    (["equalize-channel"], lambda f, m: equalize(f, per_channel=True)),
    (["gamma", "0.6"], lambda f, m: gamma_color(f, 0.6, 0.6, 0.6)),
    (["gamma-color", "0.5", "1.7", "3.1"], lambda f, m: gamma_color(f, 0.5, 1.7, 3.1)),
    (["brightness", "15", "0"], lambda f, m: brightness(f, 15, 0)),
    (["brightness", "-20", "40"], lambda f, m: brightness(f, -20, 40)),
    (["brightness", "10", "-35"], lambda f, m: brightness(f, 10, -35)),
    (["curves", "MONO"], lambda f, m: curves(f, False)),
    (["curves", "THREE"], lambda f, m: curves(f, True)),
    (["hsv", "70", "-30", "20"], lambda f, m: hsv(f, 70, -30, 20)),
    (["threshold", "LO", "HI", "0"], None), (["threshold", "LO", "HI", "1"], None),
    (["threshold", "LO", "HI", "2"], None), (["threshold", "LO", "HI", "3"], None),
    (["threshold", "LO", "HI", "2", "green"], None),
    (["subtract", "2", "3", "-2", "0"], lambda f, m: subtract(f, m, 3, -2, False)),
    (["subtract", "2", "0", "0", "1"], lambda f, m: subtract(f, m, 0, 0, True)),
]


def tool(zvtool, path, out, args, frame=1):
    got, note = run_tool(zvtool, path, out, args, frame)
    return (got.reshape(H, W, -1), note) if got is not None else (None, note)


def job(work, index, case):
    path, sel_args, args = case[1], case[7], case[9]
    return path, os.path.join(work, "out%d" % index), args + sel_args


def check(case, got, note):
    name, path, src, mask, wide, lo, hi, sel_args, inside, args, reference = case
    label = "%s %s %s" % (name, "ellipse" if sel_args else "whole", " ".join(args))
    if got is None:
        return label, "zvtool failed: " + note
    got = got.reshape(H, W, -1)
    f = Img(src, wide, lo, hi, inside)
    want = reference(f, mask)
    if want is None:
        return label, None
    if got.shape != want.shape or not np.array_equal(got, want):
        if got.shape != want.shape:
            return label, "shape %s, reference %s" % (got.shape, want.shape)
        bad = tuple(np.argwhere(got != want)[0])
        return label, "differs at %s: %d, reference %d (%d values)" % (bad, got[bad], want[bad], int((got != want).sum()))
    if args[0] != "subtract" and not np.array_equal(got[~inside], src[~inside]):
        return label, "a pixel outside the selection changed"
    return label, None


def main():
    zvtool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "mono.curve"), "w") as fh:
        fh.writelines("%.6f\n" % v for v in CURVE)
    with open(os.path.join(work, "three.curve"), "w") as fh:
        fh.writelines("%.6f %.6f %.6f\n" % v for v in zip(CURVE, CURVE_G, CURVE_B))
    rng = np.random.default_rng(38)
    ys, xs = np.mgrid[0:H, 0:W]
    base = 0.5 + 0.35 * np.sin(xs / 3.0) * np.cos(ys / 4.0)
    noise = lambda scale: rng.integers(-scale, scale + 1, (2, H, W))  # noqa: E731
    lut = [list(range(0, 256)), [(3 * i) % 256 for i in range(256)], list(range(255, -1, -1))]
    fixtures = {
        "grey8": (np.clip(base * 200 + 20 + noise(15), 0, 255).astype(np.uint8), "MONOCHROME2", None),
        "palette": (np.clip(base * 180 + noise(10), 0, 199).astype(np.uint8), "PALETTE COLOR", lut),
        "signed16": ((base * 3000 - 1000 + noise(80)).astype(np.int16), "MONOCHROME2", None),
        "unsigned16": ((base * 3500 + 300 + noise(80)).astype(np.uint16), "MONOCHROME2", None),
        "rgb": (np.stack([np.clip(base * k + noise(20)[0] * 0 + noise(20), 0, 255) for k in (200, 150, 240)], axis=3)
                .astype(np.uint8), "RGB", None),
    }
    ellipse = ((xs - 11.3) / 8.5) ** 2 + ((ys - 8.2) / 6.1) ** 2 <= 1.0
    mask_path = os.path.join(work, "ellipse.png")
    Image.fromarray((ellipse * 255).astype(np.uint8)).save(mask_path)
    cases = []
    only = sys.argv[3] if len(sys.argv) > 3 else None
    for name, (pixels, photometric, palette) in fixtures.items():
        if only not in (None, name):
            continue
        path = os.path.join(work, name + ".dcm")
        bits = 16 if pixels.dtype.itemsize == 2 else 8
        make(path, pixels, photometric, bits, signed=pixels.dtype == np.int16, palette=palette)
        wide = bits == 16
        frames = pixels.astype(np.int64)
        if frames.ndim == 3:
            frames = frames[..., np.newaxis]
        if palette is not None:
            # The operations see the palette image as its RGB copy.
            rgb = []
            for frame in (1, 2):
                got, note = tool(zvtool, path, os.path.join(work, "rgb%d" % frame), ["rgb", "--frame", str(frame)], frame)
                if got is None:
                    print("FAIL palette rgb: " + note)
                    return 1
                rgb.append(got)
            frames = np.stack(rgb)
        if wide:
            v = frames[0]
            lo, hi = int(v.min()), int(v.max())
        else:
            lo, hi = 0, 255
        for sel_args, inside in (([], np.ones((H, W), bool)), (["--mask", mask_path], ellipse)):
            for args, reference in OPS:
                args = list(args)
                if args[0] == "curves":
                    if wide and args[1] == "THREE":
                        continue
                    if wide:
                        args[1] = os.path.join(work, name + ".curve")
                        with open(args[1], "w") as fh:
                            fh.writelines("%.6f\n" % v for v in wide_curve(hi - lo + 1))
                    else:
                        args[1] = os.path.join(work, ("mono" if args[1] == "MONO" else "three") + ".curve")
                if args[0] == "threshold":
                    t_lo, t_hi = (lo + (hi - lo) // 3, lo + 2 * (hi - lo) // 3) if wide else (70, 160)
                    args[1], args[2] = str(t_lo), str(t_hi)
                    if len(args) == 5 and frames.shape[3] != 3:
                        continue
                    reference = (lambda a, b, m, ch: lambda f, _: threshold(f, a, b, m, ch))(
                        t_lo, t_hi, int(args[3]), 1 if len(args) == 5 else None)
                if name == "palette" and args[0] in ("invert", "brightness", "subtract"):
                    continue  # palette indexes: unit tests cover these
                cases.append((name, path, frames[0], frames[1], wide, lo, hi, sel_args, inside, args, reference))
    return run_cases(zvtool, work, cases, lambda index, case: job(work, index, case),
                     lambda index, case, got, note: check(case, got, note))


if __name__ == "__main__":
    sys.exit(main())
