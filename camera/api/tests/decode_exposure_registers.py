#!/usr/bin/env python3
"""Turns the bytes a camera's engine took into its exposure registers back
into exposure times.

Usage: decode_exposure_registers.py WRITES.txt CLOCK_NS

WRITES.txt holds the I2C writes to the engine (device 0x70) in the order the
camera took them, one a line as hexadecimal bytes, the register number first.
The last write of the exposure scale register (0xF6) and of the ring
register (0xF7) are what the camera holds. The scale register holds clock
periods per count as a little-endian number of 2 bytes (then each exposure
takes 4 bytes) or of 4 bytes (then each exposure takes 2 bytes); the ring
register holds one count per exposure, little-endian. An exposure lasts
count x scale x clock period. Prints one time a line, in seconds.
"""
import sys

SCALE, RING = 0xF6, 0xF7


def little_endian(data):
    return sum(b << (8 * i) for i, b in enumerate(data))


def main():
    path, clock_ns = sys.argv[1], float(sys.argv[2])
    last = {}
    with open(path) as lines:
        for line in lines:
            data = bytes.fromhex(line.strip())
            if data and data[0] in (SCALE, RING):
                last[data[0]] = data[1:]
    if SCALE not in last or RING not in last:
        print("no exposure registers written", file=sys.stderr)
        return 1
    scale_bytes = last[SCALE]
    if len(scale_bytes) not in (2, 4):
        print("a scale of %d bytes" % len(scale_bytes), file=sys.stderr)
        return 1
    scale = little_endian(scale_bytes)
    width = 4 if len(scale_bytes) == 2 else 2
    ring = last[RING]
    for i in range(0, len(ring) - len(ring) % width, width):
        count = little_endian(ring[i:i + width])
        print("%.9g" % (count * scale * clock_ns * 1e-9))
    return 0


if __name__ == "__main__":
    sys.exit(main())
