"""Demosaics a complementary-colour mosaic as the colour rule says and
compares the camera library's planes with it.

usage: colour_reference.py MOSAIC PLANES WIDTH HEIGHT ALGORITHM XPHASE YPHASE BACKGROUND
MOSAIC holds WIDTH x HEIGHT little-endian 16-bit values, PLANES the red,
green and blue planes one after the other. Prints "same", or the first
difference, and exits 1 on a difference."""
import sys

import numpy as np

MG, GR, CY, YE = range(4)
PATTERN = np.array([[MG, GR], [CY, YE], [GR, MG], [CY, YE]])


def colours(mosaic, xphase, yphase):
    h, w = mosaic.shape
    rows = (np.arange(h)[:, None] + yphase) % 4
    cols = (np.arange(w)[None, :] + xphase) % 2
    return PATTERN[rows, cols]


def formulas(mg, gr, cy, ye, b):
    red = mg - cy + ye - b
    green = cy - mg + ye + gr - 2 * b
    blue = mg + cy - ye - b
    return [np.clip(p, 0, 65535) for p in (red, green, blue)]


def demosaic(mosaic, algorithm, xphase, yphase, b):
    h, w = mosaic.shape
    kind = colours(mosaic, xphase, yphase)
    planes = [np.zeros((h, w), dtype=np.int64) for _ in range(3)]
    value = mosaic.astype(np.int64)
    if algorithm == 0:
        y0, y1, x0, x1 = 0, h - 1, 0, w - 1
        span = (0, 2)
    else:
        y0, y1, x0, x1 = 1, h - 1, 1, w - 1
        span = (-1, 2)
    # Every site's window at once, one offset in the window at a time: the
    # sum and count of each colour's values around each site.
    sums = [np.zeros((y1 - y0, x1 - x0), dtype=np.int64) for _ in range(4)]
    counts = [np.zeros((y1 - y0, x1 - x0), dtype=np.int64) for _ in range(4)]
    for dy in range(*span):
        for dx in range(*span):
            window = value[y0 + dy:y1 + dy, x0 + dx:x1 + dx]
            sites = kind[y0 + dy:y1 + dy, x0 + dx:x1 + dx]
            for c in (MG, GR, CY, YE):
                sums[c] += np.where(sites == c, window, 0)
                counts[c] += sites == c
    means = [s // n for s, n in zip(sums, counts)]
    for plane, v in zip(planes, formulas(*means, b)):
        plane[y0:y1, x0:x1] = v
    return planes


def main():
    mosaic_path, planes_path = sys.argv[1], sys.argv[2]
    w, h, algorithm, xphase, yphase, b = (int(a) for a in sys.argv[3:9])
    mosaic = np.fromfile(mosaic_path, dtype="<u2").reshape(h, w)
    got = np.fromfile(planes_path, dtype="<u2").reshape(3, h, w)
    want = demosaic(mosaic, algorithm, xphase, yphase, b)
    for name, g, e in zip(("red", "green", "blue"), got, want):
        diff = np.argwhere(g != e)
        if len(diff):
            y, x = diff[0]
            print("%s differs at (%d, %d): %d, rule %d" % (name, x, y, g[y, x], e[y, x]))
            return 1
    print("same")
    return 0


if __name__ == "__main__":
    sys.exit(main())
