"""Pictures the controller handed out, against numpy.

Arguments: the stored picture (raw little-endian uint32), its width and
height, then the files the controller wrote, each named
<rotate>_<hflip>_<vflip>_<anything>.bin. The library keeps row 0 as the bottom
row of the picture and numpy's row 0 is the top one, so a quarter turn of the
picture is np.flipud(np.rot90(np.flipud(a), k)); the flips mirror the turned
picture across its own width and height.
"""
import os
import sys

import numpy as np

source, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
a = np.fromfile(source, dtype="<u4").reshape(h, w)


def expected(rotate, hflip, vflip):
    out = a
    if rotate in (1, 2):
        out = np.flipud(np.rot90(np.flipud(out), k=-1 if rotate == 1 else 1))
    if hflip:
        out = np.flip(out, axis=1)
    if vflip:
        out = np.flip(out, axis=0)
    return out


failures = 0
for path in sys.argv[4:]:
    rotate, hflip, vflip = (int(x) for x in os.path.basename(path).split("_")[:3])
    want = expected(rotate, hflip, vflip)
    got = np.fromfile(path, dtype="<u4").reshape(want.shape)
    if not np.array_equal(got, want):
        failures += 1
        print("mismatch:", os.path.basename(path))
print("checked", len(sys.argv) - 4, "pictures,", failures, "mismatched")
sys.exit(1 if failures or len(sys.argv) == 4 else 0)
