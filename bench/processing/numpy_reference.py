"""numpy's time for the benchmark's frames: a box blur by cumulative sums and a
median over sliding windows, both with the window clipped at the edges only
as far as numpy makes it cheap (edge padding). Prints the times.

usage: numpy_reference.py STACK.raw FRAMES SIZE
"""
import sys
import time

import numpy as np

RUNS = 9  # as in ProcessingBench.cpp
from numpy.lib.stride_tricks import sliding_window_view


def box_blur(frame, r):
    padded = np.pad(frame.astype(np.int64), r, mode="edge")
    c = np.cumsum(np.cumsum(padded, axis=0), axis=1)
    c = np.pad(c, ((1, 0), (1, 0)))
    n = 2 * r + 1
    s = c[n:, n:] - c[:-n, n:] - c[n:, :-n] + c[:-n, :-n]
    return (s / (n * n) + 0.5).astype(np.uint16)


def median(frame, r):
    padded = np.pad(frame, r, mode="edge")
    windows = sliding_window_view(padded, (2 * r + 1, 2 * r + 1))
    return np.median(windows.reshape(frame.shape + (-1,)), axis=2).astype(np.uint16)


def main():
    path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    frames = np.fromfile(path, dtype="<u2").reshape(count, size, size)
    start = time.perf_counter()
    for f in frames:
        box_blur(f, 5)
    blur = time.perf_counter() - start
    start = time.perf_counter()
    for f in frames:
        median(f, 2)
    med = time.perf_counter() - start
    print("numpy box blur r 5:    %8.3f s" % blur)
    print("numpy median r 2:      %8.3f s" % med)
    # One forward and one inverse transform of the padded planes the low pass
    # works on, as many times as the benchmark runs the low pass.
    for name, shape in (("1024x1024", (1024, 1024)), ("600x400 padded 1024x512", (512, 1024))):
        plane = np.random.default_rng(1).random(shape)
        each = []
        for _ in range(RUNS):
            start = time.perf_counter()
            np.fft.ifft2(np.fft.fft2(plane))
            each.append(time.perf_counter() - start)
        each.sort()
        print("numpy fft2/ifft2 %s, %d runs: %8.3f s (best %.4f s, median %.4f s)"
              % (name, RUNS, sum(each), each[0], each[len(each) // 2]))


if __name__ == "__main__":
    main()
