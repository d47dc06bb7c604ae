"""Reads the files of edf_tiff_writer_tool with fabio (EDF), tifffile and
tiffinfo (TIFF) and compares pixels, header keys and tags with what the tool
wrote."""
import os
import subprocess
import sys
import tempfile
import warnings

import fabio
import numpy as np
import tifffile

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def pattern(count, k):
    n = np.arange(count, dtype=np.uint64)
    return ((n * np.uint64(37) + np.uint64(1000 * k)) % np.uint64(50000)).astype(np.float32)


def frame_values(width, height, k):
    """A full image as the writers store it: row 0 is detector row 1."""
    return pattern(width * height, k).reshape(height, width)


def check_edf(d):
    im = fabio.open(os.path.join(d, "full.edf"))
    check(im.nframes == 1, "full.edf frames")
    check(im.data.dtype == np.float32 and im.data.shape == (48, 64), "full.edf shape %s" % (im.data.shape,))
    check(np.array_equal(im.data, frame_values(64, 48, 1)), "full.edf data")
    h = im.header
    for key, value in [("Dim_1", "64"), ("Dim_2", "48"), ("Size", "12288"), ("ImageType", "RawData"),
                       ("HeaderID", "EH:000001:000000:000000"), ("ExposureTime", "0.500000"),
                       ("Temperature", "-70.000000"), ("HeadModel", "DU888"), ("UserText", "abc"),
                       ("SWVersion", "4.26.0.0"), ("PreAmpGainText", "Gain 2"), ("ICCDgateDelay", "1000000"),
                       ("EDFSaveMode", "0"), ("ByteOrder", "LowByteFirst"), ("DataType", "Float")]:
        check(h.get(key) == value, "full.edf %s = %r" % (key, h.get(key)))

    # Three images of two sub-images: 8 x 4 unbinned, then 8 x 10 binned 2 x 2.
    im = fabio.open(os.path.join(d, "series.edf"))
    check(im.nframes == 6, "series.edf frames %d" % im.nframes)
    for b in range(min(im.nframes, 6)):
        fr = im.getframe(b)
        k = b // 2 + 1
        values = pattern(52, k)
        want = values[:32].reshape(4, 8) if b % 2 == 0 else values[32:52].reshape(5, 4)
        check(np.array_equal(fr.data, want), "series.edf block %d data" % b)
        check(fr.header.get("HeaderID") == "EH:%06d:000000:000000" % (b + 1), "series.edf block %d id" % b)
        check(fr.header.get("Image") == str(k), "series.edf block %d image" % b)

    for k in (1, 2, 3):
        name = "run_%04d.edf" % k
        im = fabio.open(os.path.join(d, name))
        check(im.nframes == 2, name + " frames")
        values = pattern(52, k)
        check(np.array_equal(im.getframe(0).data, values[:32].reshape(4, 8)), name + " block 1")
        check(np.array_equal(im.getframe(1).data, values[32:52].reshape(5, 4)), name + " block 2")
        check(im.getframe(1).header.get("HeaderID") == "EH:000002:000000:000000", name + " id")
        check(im.header.get("NumberImages") == "1", name + " NumberImages")

    im = fabio.open(os.path.join(d, "spectrum.edf"))
    check(np.array_equal(np.ravel(im.data), pattern(1024, 1)), "spectrum.edf data")
    check(im.header.get("Dim_1") == "1024" and "Dim_2" not in im.header, "spectrum.edf dims")
    check("ImageType" not in im.header, "spectrum.edf ImageType")


def tag(page, number):
    t = page.tags.get(number)
    return None if t is None else t.value


def check_private(page, name, user):
    check(len(page.tags) in (164, 165), "%s tags %d" % (name, len(page.tags)))
    check(tag(page, 0x1300) == "old kmf", name + " 0x1300")
    check(tag(page, 0x1301) in (16, b"\x10"), name + " 0x1301")
    check(tag(page, 0x1355) == user, "%s user text %r" % (name, tag(page, 0x1355)))
    check(tag(page, 0x1356) == len(user) + 1, name + " user text length")


def check_tiff(d):
    # Three 32 x 16 images, 16-bit, values passed unscaled.
    with tifffile.TiffFile(os.path.join(d, "series16.tif")) as t:
        check(len(t.pages) == 3, "series16 pages")
        for k, page in enumerate(t.pages, 1):
            check(page.dtype == np.uint16, "series16 dtype")
            check(np.array_equal(page.asarray(), frame_values(32, 16, k)[::-1].astype(np.uint16)),
                  "series16 page %d" % k)
        p = t.pages[0]
        check_private(p, "series16", "abc.  Images:1-3.")
        check(tag(p, 0x139F) == 1000000.0, "series16 gate delay")
        check(tag(p, 0x1366) == "4.26.0.0", "series16 version")
        check(tag(p, 0x13A7) == "Gain 2", "series16 pre-amp gain text")
        check(tag(p, 0x1332) == "DU888", "series16 head model")
        check(abs(tag(p, 0x130C) - 0.5) < 1e-7, "series16 exposure")
        check(tag(p, 0x131A) == 3.0, "series16 series length")
        check(len(t.pages[1].tags) == 15, "series16 second page tags")

    # Image 2 of the series, 8-bit between 2000 and 2255.
    with tifffile.TiffFile(os.path.join(d, "grey8.tif")) as t:
        check(len(t.pages) == 1 and t.pages[0].dtype == np.uint8, "grey8 page")
        v = frame_values(32, 16, 2)[::-1]
        want = np.where(v <= 2000, 0, np.where(v >= 2255, 255, np.trunc((v - 2000) * np.float32(255.0 / 255.0))))
        check(np.array_equal(t.pages[0].asarray(), want.astype(np.uint8)), "grey8 data")
        check_private(t.pages[0], "grey8", "abc")

    with tifffile.TiffFile(os.path.join(d, "palette.tif")) as t:
        p = t.pages[0]
        check(p.photometric == 3, "palette photometric")
        cmap = p.colormap
        check(cmap.shape == (3, 256) and cmap[0, 5] == 5 << 8 and cmap[1, 5] == 250 << 8 and cmap[2, 5] == 9 << 8,
              "palette colour map")
        data = p.asarray()
        check(data.min() >= 28 and data.max() <= 227, "palette indices")
        check(data[-1, 0] == 28 and data[0, -1] == 227, "palette limits")
        check(len(p.tags) == 165 and len(t.pages[1].tags) == 16, "palette tag counts")

    with tifffile.TiffFile(os.path.join(d, "onerow.tif")) as t:
        p = t.pages[0]
        check(p.shape == (1, 40), "onerow shape")
        check(np.array_equal(p.asarray()[0], pattern(40, 1).astype(np.uint16)), "onerow data")
        check_private(p, "onerow", "")

    # 7 rows binned 2 give three rows of the three whole bins.
    with tifffile.TiffFile(os.path.join(d, "binned.tif")) as t:
        check(len(t.pages) == 2, "binned pages")
        for k, page in enumerate(t.pages, 1):
            want = pattern(12, k).reshape(3, 4)[::-1].astype(np.uint16)
            check(np.array_equal(page.asarray(), want), "binned page %d" % k)

    for k in (1, 2, 3):
        with tifffile.TiffFile(os.path.join(d, "run_X%d.tif" % k)) as t:
            check(len(t.pages) == 1, "run_X%d pages" % k)
            check(np.array_equal(t.pages[0].asarray(), frame_values(32, 16, k)[::-1].astype(np.uint16)),
                  "run_X%d data" % k)
            check_private(t.pages[0], "run_X%d" % k, "abc")

    # Seven images split over files by the lowered size limit.
    names = ["split.tif"] + ["split_X%d.tif" % x for x in range(1, 10)]
    image = 1
    for name in names:
        path = os.path.join(d, name)
        if not os.path.exists(path):
            break
        with tifffile.TiffFile(path) as t:
            n = len(t.pages)
            user = "abc" if n == 1 else "abc.  Images:%d-%d." % (image, image + n - 1)
            check_private(t.pages[0], name, user)
            for page in t.pages:
                check(np.array_equal(page.asarray(), frame_values(64, 64, image)[::-1].astype(np.uint16)),
                      "%s image %d" % (name, image))
                image += 1
    check(image == 8, "split images %d" % (image - 1))
    check(os.path.exists(os.path.join(d, "split_X1.tif")), "split overflow file")


def check_tiffinfo(d):
    for name in sorted(os.listdir(d)):
        if not name.endswith(".tif"):
            continue
        r = subprocess.run(["tiffinfo", "-D", os.path.join(d, name)], capture_output=True, text=True)
        errors = [l for l in r.stderr.splitlines() if "Warning" not in l]
        check(r.returncode == 0 and not errors, "tiffinfo %s: %d %s" % (name, r.returncode, errors[:3]))


def main():
    tool, base = sys.argv[1], sys.argv[2]
    os.makedirs(base, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=base, prefix="edftiff_") as d:
        r = subprocess.run([tool, d])
        check(r.returncode == 0, "writer tool exit %d" % r.returncode)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            check_edf(d)
            check_tiff(d)
        check_tiffinfo(d)
    for f in failures:
        print("FAIL:", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
