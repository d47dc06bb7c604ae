"""Reads the example's series files with independent readers and holds each
to the simulated camera's pixels, computed here from the simulator's rule:
pixel i of frame n (from 1) of a W x H frame holds n, W, H, 1, 1, 1 for
i = 0..5 (frame number, width, height, the two binnings and the position of
the first pixel, 1 + 65536 x 1 truncated to 16 bits), then the light the
sensor gathered in the exposure E: the bias 100 plus 10000 counts a second
(DemoCamera.h), rounded, plus (n * 7919 + i) mod 16, at most 65535. Every
file's header records the exposure E and kinetic cycle K the library
answered.

  check_demo_files.py FOLDER WIDTH HEIGHT IMAGES LIBKTKMFIO EXPOSURE CYCLE
"""
import ctypes
import math
import sys

import numpy as np

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def check_times(kind, recorded, times):
    """The header's exposure and kinetic cycle against the library's answer
    (printed to six significant digits)."""
    for name, got, want in zip(("exposure", "kinetic cycle"), recorded, times):
        check(got is not None and abs(float(got) - want) <= 2e-6 * max(1.0, want),
              f"{kind} {name} {got}, the library answered {want}")


BIAS, COUNTS_PER_SECOND = 100, 10000


def expected(width, height, images, exposure):
    pixels = width * height
    out = np.empty((images, pixels), dtype=np.int64)
    light = BIAS + min(math.floor(COUNTS_PER_SECOND * exposure + 0.5), 0xFFFF)
    for n in range(1, images + 1):
        row = np.minimum(light + (n * 7919 + np.arange(pixels, dtype=np.int64)) % 16, 0xFFFF)
        row[:6] = [n, width, height, 1, 1, (1 + 65536 * 1) & 0xFFFF]
        out[n - 1] = row
    return out.reshape(images, height, width)


def fits_file(path, want, times):
    from astropy.io import fits

    with fits.open(path) as hdul:
        hdul.verify("exception")
        data = np.asarray(hdul[0].data)
        check_times("FITS", (hdul[0].header.get("EXPOSURE"), hdul[0].header.get("KCT")), times)
    check(data.shape == want.shape, f"FITS shape {data.shape} != {want.shape}")
    check(data.shape == want.shape and np.array_equal(data.astype(np.int64), want), "FITS pixels differ")


def tiff_file(path, want, times):
    import tifffile

    exposure_tag, kinetic_tag = 0x130C, 0x1311
    with tifffile.TiffFile(path) as tif:
        check(len(tif.pages) == want.shape[0], f"TIFF holds {len(tif.pages)} images")
        tags = tif.pages[0].tags
        check_times("TIFF", [tags[t].value if t in tags else None for t in (exposure_tag, kinetic_tag)], times)
        data = tif.asarray()
    # TIFF rows run from the top: each image's last row first.
    flipped = np.flip(want, axis=-2)
    check(data.shape == want.shape, f"TIFF shape {data.shape} != {want.shape}")
    check(data.shape == want.shape and np.array_equal(data.astype(np.int64), flipped), "TIFF pixels differ")


def edf_file(path, want, times):
    import fabio

    image = fabio.open(path)
    check_times("EDF", (image.header.get("ExposureTime"), image.header.get("KineticCycleTime")), times)
    check(image.nframes == want.shape[0], f"EDF holds {image.nframes} images")
    frames = [image.getframe(n).data if n else image.data for n in range(image.nframes)]
    data = np.stack(frames)
    check(data.shape == want.shape, f"EDF shape {data.shape} != {want.shape}")
    check(data.shape == want.shape and np.array_equal(data.astype(np.int64), want), "EDF pixels differ")


def kmf_file(path, want, library, times):
    kmf = ctypes.CDLL(library)
    success, signal = 22002, 0x40000000
    check(kmf.KTKMF_ReadFromFile(path.encode()) == success, "the reader library cannot open the KMF file")
    recorded = []
    for name in (b"ExposureTime", b"KineticCycleTime"):
        text = ctypes.create_string_buffer(64)
        read = kmf.KTKMF_GetPropertyValue(signal, name, text, ctypes.c_uint(len(text)))
        recorded.append(text.value.decode() if read == success else None)
    check_times("KMF", recorded, times)
    frames = ctypes.c_uint(0)
    check(kmf.KTKMF_GetNumberFrames(signal, ctypes.byref(frames)) == success, "no KMF frame count")
    check(frames.value == want.shape[0], f"KMF holds {frames.value} images")
    data = np.zeros(want.size, dtype=np.float32)
    read = kmf.KTKMF_GetAllFrames(signal, data.ctypes.data_as(ctypes.POINTER(ctypes.c_float)),
                                  ctypes.c_uint(data.size))
    kmf.KTKMF_CloseFile()
    check(read == success, f"KMF frames not read ({read})")
    check(np.array_equal(data.reshape(want.shape).astype(np.int64), want), "KMF pixels differ")


def main():
    folder, width, height, images, library = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
        sys.argv[5]
    times = (float(sys.argv[6]), float(sys.argv[7]))
    want = expected(width, height, images, times[0])
    fits_file(folder + "/series.fits", want, times)
    tiff_file(folder + "/series.tif", want, times)
    edf_file(folder + "/series.edf", want, times)
    kmf_file(folder + "/series.kmf", want, library, times)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
