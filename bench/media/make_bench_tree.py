"""Writes 2,000 small files in 20 series folders (S01 to S20, IM0001 to IM0100) for the DICOMDIR
benchmark, with the fields of the media tests' tree.

usage: make_bench_tree.py FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "viewer", "media", "tests"))
import make_tree  # noqa: E402


def main():
    folder = sys.argv[1]
    for series in range(1, 21):
        for image in range(1, 101):
            make_tree.make(folder, "S%02d/IM%04d" % (series, image), 1 + series // 11, 1 + series // 11, series,
                           str(series), str(image), 64, "HEAD")


if __name__ == "__main__":
    main()
