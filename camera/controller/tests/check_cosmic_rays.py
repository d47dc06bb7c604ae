"""Cosmic-ray removal of the controller's helper, against a numpy model of
the rule.

Arguments: the pixel type (int32, uint16 or uint32), then the four raw
little-endian files: the two images before, the two the helper left. The
model: r = sum(a) / sum(b) in double; per pixel e = int(a * r), n = a where
b >= e else b, sigma = sqrt(|25 + n|); where |b - e| > sigma the pixel with
the ray is replaced: a = int(b / r) where b <= e, else b = e. Integer
results out of int range take its ends, and out of the pixel type's range
the type's ends. Images with a sum of 0 stay as they are.
"""
import sys

import numpy as np

INT_MIN, INT_MAX = -(2 ** 31), 2 ** 31 - 1

kind, a_in, b_in, a_out, b_out = sys.argv[1:6]
dtype = np.dtype(kind).newbyteorder("<")
lo, hi = np.iinfo(dtype).min, np.iinfo(dtype).max
a = np.fromfile(a_in, dtype=dtype).astype(np.int64)
b = np.fromfile(b_in, dtype=dtype).astype(np.int64)

want_a, want_b = a.copy(), b.copy()
sa, sb = int(a.sum()), int(b.sum())
if sa != 0 and sb != 0:
    r = float(sa) / float(sb)
    e = np.clip(np.trunc(a.astype(np.float64) * r), INT_MIN, INT_MAX).astype(np.int64)
    n = np.where(b >= e, a, b)
    sigma = np.sqrt(np.abs(25.0 + n.astype(np.float64)))
    ray = np.abs((b - e).astype(np.float64)) > sigma
    scaled_back = np.clip(np.trunc(b.astype(np.float64) / r), INT_MIN, INT_MAX).astype(np.int64)
    want_a = np.where(ray & (b <= e), np.clip(scaled_back, lo, hi), a)
    want_b = np.where(ray & (b > e), np.clip(e, lo, hi), b)

got_a = np.fromfile(a_out, dtype=dtype).astype(np.int64)
got_b = np.fromfile(b_out, dtype=dtype).astype(np.int64)
bad = int(np.count_nonzero(got_a != want_a) + np.count_nonzero(got_b != want_b))
changed = int(np.count_nonzero(want_a != a) + np.count_nonzero(want_b != b))
print(f"{kind}: {a.size} pixels, {changed} replaced by the model, {bad} differ")
sys.exit(1 if bad or got_a.size != a.size or got_b.size != b.size else 0)
