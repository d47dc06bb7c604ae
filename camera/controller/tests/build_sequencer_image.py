#!/usr/bin/env python3
"""Builds the newer camera sequencer's 5632-byte image from a pattern text and
five loop-block texts, written from the text and image rules alone, so the
controller's upload can be compared with it byte for byte.

usage: build_sequencer_image.py OUT PATTERN BLOCK1 ... BLOCK5
"""
import re
import sys

PATTERN_AREA = 3072
BLOCK_AREA = 512
LEADING_INT = re.compile(r"[ \t\r\v\f]*([+-]?)([0-9]*)")


def lines(text):
    parts = text.split("\n")
    if parts and parts[-1] == "":
        parts.pop()
    return parts


def negative(line):
    sign, digits = LEADING_INT.match(line).groups()
    return sign == "-" and digits != "" and int(digits) != 0


def row_bytes(line):
    q = line.find("  ")
    if q < 0:
        return b""
    out = bytearray()
    p = 0
    while p + 8 < q + 2:
        out.append(int("".join("1" if c == "1" else "0" for c in line[p:p + 8]), 2))
        p += 9
    return bytes(out)


def area(text, capacity):
    out = bytearray()
    for line in lines(text):
        if line.startswith("/"):
            continue
        if negative(line):
            break
        out += row_bytes(line)
    if len(out) > capacity:
        raise SystemExit("area overrun")
    return bytes(out)


def main():
    out_path, pattern_path, *block_paths = sys.argv[1:]
    image = bytearray(PATTERN_AREA + 5 * BLOCK_AREA)
    texts = [open(p, encoding="latin-1", newline="").read() for p in [pattern_path] + block_paths]
    offset = 0
    for i, text in enumerate(texts):
        capacity = PATTERN_AREA if i == 0 else BLOCK_AREA
        data = area(text, capacity)
        image[offset:offset + len(data)] = data
        offset += capacity
    with open(out_path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
