"""Predicts, with numpy, the image a camera hands out for an image area,
binning and orientation, from the simulated camera's pixel pattern and the
orientation rules alone, and reports every image of the library that
differs.

Input: one record a line, "mode tracks hbin vbin hstart hend vstart vend
hflip vflip rotate frame : p0 p1 ...", the read mode (0 full vertical
binning, 1 multi-track, 2 random track, 3 single track, 4 image), the number
of tracks, the area, the orientation, the frame number the camera sent and
the pixels the library handed out, first row first. Every mode but the image
reads one row of the area's columns for each track (one for full vertical
binning and a single track)."""
import sys

import numpy as np


def camera_frame(frame, width, height, hbin, vbin, left, bottom):
    """The simulated camera's frame: each pixel the frame number times 7919
    plus its place, except the first six, which tell the frame, its size,
    binning and corner; 16 bits a pixel."""
    pixels = frame * 7919 + np.arange(width * height, dtype=np.int64)
    pixels[:6] = [frame, width, height, hbin, vbin, left + 65536 * bottom]
    return (pixels & 0xFFFF).reshape(height, width)


def handed_out(raw, hflip, vflip, rotate):
    """A quarter turn first (1 clockwise with row 0 at the bottom of the
    picture, 2 the other way), then the mirrors."""
    image = raw
    if rotate == 1:
        image = np.rot90(image, 1)
    elif rotate == 2:
        image = np.rot90(image, -1)
    if hflip:
        image = image[:, ::-1]
    if vflip:
        image = image[::-1, :]
    return image


def main():
    failures = 0
    for number, line in enumerate(sys.stdin, 1):
        if not line.strip():
            continue
        settings, answer = line.split(":")
        fields = list(map(int, settings.split()))
        mode, tracks, hbin, vbin, hstart, hend, vstart, vend, hflip, vflip, rotate, frame = fields
        values = list(map(int, answer.split()))
        width = (hend - hstart + 1) // hbin
        height = (vend - vstart + 1) // vbin if mode == 4 else (tracks if mode in (1, 2) else 1)
        raw = camera_frame(frame, width, height, hbin, vbin, hstart, vstart)
        expected = handed_out(raw, hflip, vflip, rotate)
        got = np.array(values, dtype=np.int64)
        if got.size != expected.size:
            print(f"line {number}: {got.size} pixels, expected {expected.size}")
            failures += 1
            continue
        wrong = np.argwhere(got.reshape(expected.shape) != expected)
        if len(wrong):
            print(f"line {number}: {len(wrong)} pixels differ, first at row and column {wrong[0].tolist()}")
            failures += 1
    print(f"checked, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
