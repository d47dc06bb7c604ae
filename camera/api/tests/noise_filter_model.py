"""The spurious-noise filter written from its rule, as a peer of the
library's, for the median (1) and level-above (2) modes with a baseline
given (no noise estimate from the image). Judges the images an acquisition
filtered on line, in place, and those the post-processing call filtered
into a separate output, against the same raw frames:

  noise_filter_model.py RAW ONLINE POSTPROCESSED ROWS COLUMNS MODE THRESHOLD BASELINE

RAW holds the frames as the camera sent them, ONLINE the images saved after
the on-line filter, POSTPROCESSED the post-processing call's output, each as
little-endian 32-bit counts, one image after another. Prints how many pixels
each way replaced and where the two ways differ; exits 0 when each file
equals the model of its way.
"""
import sys

import numpy as np


def window(image, r, k):
    """The values of the 3 x 3 neighbourhood of (r, k) clipped to the image:
    2 x 2 at a corner, 2 x 3 on the first and last rows, 3 x 2 on the first
    and last columns."""
    rows, columns = image.shape
    r0 = r - 1 if r == rows - 1 and r > 0 else r
    k0 = k - 1 if k == columns - 1 else k
    first_or_last_row = r == 0 or r == rows - 1
    first_or_last_column = k == 0 or k == columns - 1
    ys = [r0, r0 + 1] if first_or_last_row else [r - 1, r, r + 1]
    xs = [k0, k0 + 1] if first_or_last_column else [k - 1, k, k + 1]
    return [int(image[y, x]) for y in ys for x in xs]


def level_of(mode, median, threshold, baseline):
    # Single precision throughout, then to the nearest integer, ties to even.
    t, b, m = np.float32(threshold), np.float32(baseline), np.float32(median)
    if t < np.float32(2.0):
        return median
    if mode == 1:
        level = t * (m - b) + b
    else:
        level = b + t
    return int(np.rint(np.float64(level)))


def filter_image(image, mode, threshold, baseline, in_place):
    source = image.copy()
    out = image.copy()
    rows, columns = image.shape
    needed = {4: 2, 6: 4, 9: 6}
    for r in range(rows):
        for k in range(columns):
            # In place, the windows of later pixels see the replacements.
            values = window(out if in_place else source, r, k)
            median = sorted(values)[(len(values) - 1) // 2]
            level = level_of(mode, median, threshold, baseline)
            pixel = int(source[r, k])
            below = sum(1 for v in values if level > v) >= needed[len(values)]
            if (mode == 1 or below) and pixel > level:
                out[r, k] = median
    return out


def main():
    raw_path, online_path, post_path = sys.argv[1:4]
    rows, columns, mode = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    threshold, baseline = float(sys.argv[7]), int(sys.argv[8])
    if mode not in (1, 2) or baseline == 0:
        print("the model covers modes 1 and 2 with a baseline")
        return 2
    raw = np.fromfile(raw_path, dtype="<i4").astype(np.int64).reshape(-1, rows, columns)
    online = np.fromfile(online_path, dtype="<i4").astype(np.int64).reshape(-1, rows, columns)
    post = np.fromfile(post_path, dtype="<i4").astype(np.int64).reshape(-1, rows, columns)
    in_place = np.stack([filter_image(f, mode, threshold, baseline, True) for f in raw])
    separate = np.stack([filter_image(f, mode, threshold, baseline, False) for f in raw])
    failed = False
    for name, got, model in (("on line", online, in_place), ("post-processed", post, separate)):
        if got.shape != model.shape or not np.array_equal(got, model):
            bad = np.argwhere(got != model) if got.shape == model.shape else "shape"
            print(name, "differs from the model at", bad[:8] if not isinstance(bad, str) else bad)
            failed = True
    print("replaced: on line", int(np.count_nonzero(in_place != raw)), "post-processed",
          int(np.count_nonzero(separate != raw)))
    print("ways differ at", [tuple(int(v) for v in p) for p in np.argwhere(in_place != separate)])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
