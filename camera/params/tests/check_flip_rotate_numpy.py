"""Flip and rotation of image data against numpy on random arrays.

The library keeps row 0 as the bottom row of the picture, numpy's row 0 is
the top row. So the picture numpy sees is the array upside down: a clockwise
quarter turn of the picture is np.flipud(np.rot90(np.flipud(a), k=-1)).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

tool, tmp = sys.argv[1], sys.argv[2]
os.makedirs(tmp, exist_ok=True)
rng = np.random.default_rng(7)
# Taken away when the check ends, with what a failed job left.
scratch = tempfile.TemporaryDirectory(prefix="fliprot_", dir=tmp)
base = os.path.join(scratch.name, "job")
failures = 0


jobs = []  # (job line, output path, dtype, shape, expected)
counter = [0]


def add(args, a, dtype, shape, want):
    counter[0] += 1
    src, dst = "%s_%d.in" % (base, counter[0]), "%s_%d.out" % (base, counter[0])
    a.astype(dtype).tofile(src)
    jobs.append((" ".join(args + [src, dst]), src, dst, dtype, shape, want, args))


def picture_turn(a, clockwise):
    top_first = np.flipud(a)
    turned = np.rot90(top_first, k=-1 if clockwise else 1)
    return np.flipud(turned)


for (h, w) in [(1, 1), (1, 9), (7, 1), (5, 3), (67, 131), (200, 64)]:
    for dtype, bits in [(np.uint16, "16"), (np.uint32, "32")]:
        a = rng.integers(0, np.iinfo(dtype).max, size=(h, w), dtype=np.uint64).astype(dtype)
        for fh, fv, want in [(1, 0, np.flip(a, axis=1)), (0, 1, np.flip(a, axis=0)),
                             (1, 1, np.flip(a)), (0, 0, a)]:
            add(["flip", bits, str(w), str(h), str(fh), str(fv)], a, dtype, (h, w), want)
        for direction, clockwise in [(1, True), (2, False)]:
            add(["rotate", bits, str(w), str(h), str(direction)], a, dtype, (w, h), picture_turn(a, clockwise))

subprocess.run([tool], input="\n".join(j[0] for j in jobs) + "\n", text=True, check=True)
for line, src, dst, dtype, shape, want, args in jobs:
    got = np.fromfile(dst, dtype=dtype).reshape(shape)
    if not np.array_equal(got, want):
        print("mismatch:", " ".join(args))
        failures += 1
    os.remove(src)
    os.remove(dst)
sys.exit(1 if failures else 0)
