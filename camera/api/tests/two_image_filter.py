"""The two-image cosmic-ray filter written from its rule, as a peer of the
library's: reads N images of Q little-endian 32-bit counts, repairs each
pair in turn and compares the result with the images the library delivered.

  two_image_filter.py FRAMES DELIVERED IMAGES PIXELS sum|each

sum: the delivered file holds one image, the sum of the N repaired images
(an accumulation run as a series); each: it holds the N repaired images.
"""
import math
import sys

import numpy as np


def repair(images, pixels):
    total = [0] * pixels
    for k in range(1, len(images)):
        a, b = images[k - 1], images[k]
        ratio = float(sum(a)) / float(sum(b)) if sum(a) > 0 and sum(b) > 0 else None
        for i in range(pixels):
            if ratio is not None:
                s = math.trunc(b[i] * ratio)
                base = a[i] if a[i] < s else b[i]
                noise = math.sqrt(abs(base + 25.0))
                if abs(a[i] - s) > noise:
                    if a[i] > s:
                        a[i] = s
                    else:
                        b[i] = math.trunc(a[i] / ratio)
            total[i] += a[i]
    return images, total


def main():
    frames_path, delivered_path = sys.argv[1], sys.argv[2]
    n, pixels, kind = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    frames = np.fromfile(frames_path, dtype="<i4").astype(np.int64).reshape(n, pixels)
    images, total = repair([list(map(int, f)) for f in frames], pixels)
    if kind == "sum":
        expected = [total[i] + images[-1][i] for i in range(pixels)]
    else:
        expected = [v for image in images for v in image]
    delivered = np.fromfile(delivered_path, dtype="<i4").astype(np.int64)
    repaired = sum(1 for f, e in zip(frames.ravel(), [v for image in images for v in image]) if f != e)
    if list(delivered) != expected:
        print("delivered", list(delivered[:8]), "expected", expected[:8])
        return 1
    print("ok:", repaired, "pixels repaired")
    return 0 if repaired > 0 else 2


if __name__ == "__main__":
    sys.exit(main())
