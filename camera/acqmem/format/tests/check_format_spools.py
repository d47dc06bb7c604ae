"""Reads the files of format_spool_peer_tool with astropy (FITS), tifffile and
tiffinfo (TIFF) and a plain parser of the multi-channel file's frame and
trailer, and compares pixels, keys and tags with what the tool spooled."""
import os
import struct
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import tifffile
from astropy.io import fits

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def image(i, pixels, dtype):
    """Image i as the tool spools it: i * 1000 + p, cut to the pixel type."""
    n = np.arange(pixels, dtype=np.uint64) + np.uint64(i * 1000)
    return n.astype(dtype)


def check_fits(d):
    for name, planes, first in [("cube.fits", 10, 0), ("cube_X2.fits", 10, 10), ("cube_X3.fits", 5, 20)]:
        with fits.open(os.path.join(d, name)) as hdul:
            hdul.verify("exception")
            h = hdul[0].header
            check(h["BITPIX"] == 32 and h["NAXIS3"] == planes, "%s axes %s %s" % (name, h["BITPIX"], h["NAXIS3"]))
            check(h["NUMKIN"] == planes, "%s NUMKIN %s" % (name, h["NUMKIN"]))
            data = hdul[0].data
            check(data.shape == (planes, 2, 3), "%s shape %s" % (name, data.shape))
            for k in range(planes):
                want = image(first + k, 6, np.uint32).reshape(2, 3)
                check(np.array_equal(data[k].astype(np.int64), want.astype(np.int64)), "%s plane %d" % (name, k))
    check(not os.path.exists(os.path.join(d, "cube_X4.fits")), "no fourth FITS file")

    for name, bitpix, value in [("type0.fits", 16, 4464), ("type1.fits", 32, 4294967295), ("type3.fits", 32, -1),
                                ("type4.fits", -32, 4294967296.0)]:
        with fits.open(os.path.join(d, name)) as hdul:
            hdul.verify("exception")
            check(hdul[0].header["BITPIX"] == bitpix, "%s BITPIX %s" % (name, hdul[0].header["BITPIX"]))
            got = hdul[0].data.ravel()[0]
            check(got == value, "%s first pixel %r" % (name, got))

    with fits.open(os.path.join(d, "kinetic.fits")) as hdul:
        hdul.verify("exception")
        h = hdul[0].header
        check(h["NAXIS3"] == 4 and h["NUMKIN"] == 4, "kinetic axes")
        check(abs(h["EXPOSURE"] - 0.25) < 1e-6, "kinetic EXPOSURE %s" % h.get("EXPOSURE"))
        check(h["HEAD"] == "KH-TEST", "kinetic HEAD %r" % h.get("HEAD"))
        data = hdul[0].data
        for k in range(4):
            check(np.array_equal(data[k].ravel(), image(k, 128, np.uint16)), "kinetic plane %d" % k)


def check_tiff(d):
    for name, images, first, width, height, dtype in [("series.tif", 5, 0, 323, 323, np.uint16),
                                                      ("series_X2.tif", 5, 5, 323, 323, np.uint16),
                                                      ("strip.tif", 2, 0, 100, 3, np.uint16),
                                                      ("wide.tif", 3, 0, 8, 5, np.uint32)]:
        with tifffile.TiffFile(os.path.join(d, name)) as tif:
            check(len(tif.pages) == images, "%s pages %d" % (name, len(tif.pages)))
            for k, page in enumerate(tif.pages):
                data = page.asarray()
                want = image(first + k, width * height, dtype).astype(np.uint16).reshape(height, width)
                check(data.dtype == np.uint16 and np.array_equal(data, want), "%s page %d" % (name, k))
                tags = page.tags
                check(tags[0x1309].value == b"\x03" and tags[0x130A].value == b"\x01", "%s modes %r %r" % (name, tags[0x1309].value, tags[0x130A].value))
                for tag, value in [(0x130C, 0.25), (0x130D, 0.5), (0x130E, 0.5), (0x1311, 1.5), (0x1312, 3e-6),
                                   (0x1329, 4.25)]:
                    got = tags[tag].value
                    check(abs(got - value) <= 1e-6 * max(1.0, abs(value)), "%s tag %#x %r" % (name, tag, got))
    check(not os.path.exists(os.path.join(d, "series_X3.tif")), "no empty third TIFF file")


def check_tiffinfo(d):
    for name in sorted(os.listdir(d)):
        if not name.endswith(".tif"):
            continue
        r = subprocess.run(["tiffinfo", "-D", os.path.join(d, name)], capture_output=True, text=True)
        errors = [l for l in r.stderr.splitlines() if "Warning" not in l and "unknown field" not in l]
        check(r.returncode == 0 and not errors, "tiffinfo %s: %d %s" % (name, r.returncode, errors[:3]))


def check_kmf(d):
    for name, count in [("multi.kmf", 3), ("multi_X2.kmf", 3), ("multi_X3.kmf", 1)]:
        with open(os.path.join(d, name), "rb") as f:
            data = f.read()
        check(data.startswith(b"Kelvo Technology Multi-Channel File\n65538 1\n"), "%s magic line" % name)
        check(data[-4:] == b"KMFX", "%s trailer" % name)
        (length,) = struct.unpack("<Q", data[-12:-4])
        footer = data[-12 - length:-12]
        check(footer.lstrip().startswith(b"<") and b"Signals" in footer and b"Sources" in footer,
              "%s footer of %d bytes" % (name, length))
        # The four absent sources sit right before the footer, and the frames
        # before them.
        tail = data[:-12 - length]
        check(tail.endswith(b"0\n0\n0\n0\n"), "%s absent sources" % name)
        frames = np.frombuffer(tail[-8 - count * 65536 * 4:-8], dtype="<f4").reshape(count, 65536)
        first = {"multi.kmf": 0, "multi_X2.kmf": 3, "multi_X3.kmf": 6}[name]
        for k in range(count):
            check(np.array_equal(frames[k], image(first + k, 65536, np.uint32).astype(np.float32)),
                  "%s frame %d" % (name, k))


def main():
    tool, base = sys.argv[1], sys.argv[2]
    os.makedirs(base, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=base, prefix="formatspool_") as d:
        r = subprocess.run([tool, d])
        check(r.returncode == 0, "spool tool exit %d" % r.returncode)
        if r.returncode == 0:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                check_fits(d)
                check_tiff(d)
            check_tiffinfo(d)
            check_kmf(d)
    for f in failures:
        print("FAIL:", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
