"""Reads the files a spooled acquisition left, without the library, and
compares their images with the counts the camera sent.

  dat STEM COUNTS DTYPE IMAGES      one file an image: STEM0000000000.dat, ...
  folders DIR COUNTS DTYPE IMAGES   the description (acquisitionmetadata.ini)
                                    and the images from the first data file
  tiff FILE COUNTS SHAPE            one page an image, rows as sent

COUNTS is a file of little-endian 32-bit counts, DTYPE the numpy type of a
stored pixel (int32, uint16; little-endian), SHAPE the array shape (comma separated).
"""
import configparser
import os
import sys

import numpy as np


def fail(what):
    print(what)
    sys.exit(1)


def main():
    kind, path, counts_path = sys.argv[1], sys.argv[2], sys.argv[3]
    counts = np.fromfile(counts_path, dtype="<i4")
    if kind == "dat":
        dtype, images = np.dtype(sys.argv[4]).newbyteorder("<"), int(sys.argv[5])
        per = counts.size // images
        for n in range(images):
            name = f"{path}{n:010d}.dat"
            got = np.fromfile(name, dtype=dtype)
            if got.size != per or not np.array_equal(got.astype(np.int64), counts[n * per:(n + 1) * per]):
                fail(f"{name}: {got[:8]} expected {counts[n * per:n * per + 8]}")
        if os.path.exists(f"{path}{images:010d}.dat"):
            fail("a file past the series")
    elif kind == "folders":
        dtype, images = np.dtype(sys.argv[4]).newbyteorder("<"), int(sys.argv[5])
        ini = configparser.ConfigParser()
        with open(os.path.join(path, "acquisitionmetadata.ini"), encoding="utf-8-sig") as f:
            ini.read_file(f)
        per = counts.size // images
        if int(ini["Data"]["ImageSizeBytes"]) != per * dtype.itemsize:
            fail(f"ImageSizeBytes {ini['Data']['ImageSizeBytes']}")
        width, height = int(ini["Data"]["AOIWidth"]), int(ini["Data"]["AOIHeight"])
        if width * height != per:
            fail(f"AOI {width} x {height}")
        data = np.fromfile(os.path.join(path, "SpoolDirectory0", "SpoolData0.dat"), dtype=dtype, count=counts.size)
        if not np.array_equal(data.astype(np.int64), counts):
            fail(f"images {data[:8]} expected {counts[:8]}")
    elif kind == "tiff":
        import tifffile

        shape = tuple(int(v) for v in sys.argv[4].split(","))
        data = tifffile.imread(path)
        if data.shape != shape or data.dtype != np.uint16:
            fail(f"TIFF {data.shape} {data.dtype}")
        if not np.array_equal(data.astype(np.int64), counts.reshape(shape)):
            fail(f"TIFF pixels {data.ravel()[:8]} expected {counts[:8]}")
    else:
        fail("unknown kind " + kind)
    print("ok:", kind, path)


if __name__ == "__main__":
    main()
