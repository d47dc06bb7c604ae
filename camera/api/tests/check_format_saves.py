"""Reads the FITS, EDF and TIFF files of the save calls with independent
readers (astropy, fabio, tifffile) and compares them with the counts the
test served.

  fits FILE COUNTS SHAPE TYPE [KEY=VALUE ...]
  edf FILE COUNTS SHAPE [KEY=VALUE ...]     (one file: every image's block)
  tiff FILE COUNTS SHAPE BITS [TAG=VALUE ...]

COUNTS is a file of little-endian 32-bit counts, SHAPE the array shape as
the reader gives it (comma separated). FITS TYPE is the save's type (0 to 4)
and is converted here from the documented type rule, not from the writer's code.
"""
import re
import sys

import numpy as np

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def counts(path, shape):
    return np.fromfile(path, dtype="<i4").astype(np.float32).reshape(shape)


def shape_of(text):
    return tuple(int(v) for v in text.split(","))


def number(text):
    """The value as a float, or None when it is no number."""
    text = str(text).strip()
    return float(text) if re.fullmatch(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text) else None


def same(actual, expected):
    a, e = number(actual), number(expected)
    if a is not None and e is not None:
        return abs(a - e) <= 1e-6 * max(1.0, abs(e))
    return str(actual).strip() == expected


def fits_file(path, counts_path, shape, kind, keys):
    from astropy.io import fits

    with fits.open(path) as hdul:
        hdul.verify("exception")
        data = hdul[0].data
        header = hdul[0].header
        check(data.shape == shape, f"FITS shape {data.shape} != {shape}")
        floats = counts(counts_path, shape)
        truncated = np.trunc(floats).astype(np.int64)
        expected = {
            0: (truncated & 0xFFFF).astype(np.uint16),
            1: (truncated & 0xFFFFFFFF).astype(np.uint32),
            2: (truncated & 0xFFFF).astype(np.uint16).view(np.int16),
            3: (truncated & 0xFFFFFFFF).astype(np.uint32).view(np.int32),
            4: floats,
        }[kind]
        check(np.array_equal(np.asarray(data), expected), f"FITS pixels differ: {np.asarray(data).ravel()[:8]} "
              f"expected {expected.ravel()[:8]}")
        for key, value in keys:
            check(key in header and same(header[key], value), f"FITS {key} = {header.get(key)!r}, expected {value}")


def edf_file(path, counts_path, shape, keys):
    import fabio

    image = fabio.open(path)
    frames = [image.data]
    for n in range(1, image.nframes):
        frames.append(image.getframe(n).data)
    data = np.stack(frames) if len(shape) == 3 else frames[0]
    check(data.shape == shape, f"EDF shape {data.shape} != {shape}")
    check(np.array_equal(data.astype(np.float32), counts(counts_path, shape)), "EDF pixels differ")
    for key, value in keys:
        check(key in image.header and same(image.header[key], value),
              f"EDF {key} = {image.header.get(key)!r}, expected {value}")


def tiff_file(path, counts_path, shape, bits, tags):
    import tifffile

    with tifffile.TiffFile(path) as tif:
        data = tif.asarray()
        check(data.shape == shape, f"TIFF shape {data.shape} != {shape}")
        check(data.dtype.itemsize * 8 == bits, f"TIFF {data.dtype}")
        if counts_path != "-":
            expected = np.clip(counts(counts_path, shape), 0, 65535).astype(np.uint16)
            # TIFF rows go from the top: the saved image's last row first.
            check(np.array_equal(data, np.flip(expected, axis=-2)),
                  f"TIFF pixels differ: {data.ravel()[:8]} expected {expected.ravel()[:8]}")
        for tag, value in tags:
            found = tif.pages[0].tags.get(int(tag))
            check(found is not None and same(found.value, value),
                  f"TIFF tag {tag} = {None if found is None else found.value!r}, expected {value}")


def main():
    kind, path, counts_path, shape = sys.argv[1], sys.argv[2], sys.argv[3], shape_of(sys.argv[4])
    rest = sys.argv[5:]
    if kind == "fits":
        fits_file(path, counts_path, shape, int(rest[0]), [a.split("=", 1) for a in rest[1:]])
    elif kind == "edf":
        edf_file(path, counts_path, shape, [a.split("=", 1) for a in rest])
    elif kind == "tiff":
        tiff_file(path, counts_path, shape, int(rest[0]), [a.split("=", 1) for a in rest[1:]])
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
