#!/usr/bin/env python3
"""Decodes a capability record as the public header lays it out.

Usage: check_capabilities.py RECORD.bin CAMERA_TYPE CARD_VALUE

The record is thirteen little-endian 32-bit words. Checks that the size word
is 52, that every bit word uses only the bits its table defines, that the
second features word repeats the events bit of the features word, and that
the camera type and card value are the ones given. Prints what is wrong and
exits with 1, or exits with 0.
"""
import struct
import sys

# The bits each word may have set (words 4 and 9 are values).
ALLOWED = {
    1: 0xFF,                                # acquisition modes
    2: 0x7F,                                # read modes
    3: 0xFF,                                # trigger modes
    5: 0x1 | 0x2 | 0x4 | 0x8 | 0x10000 | 0x20000,  # pixel modes
    6: 0xFFFFFFFF,                          # settable functions
    7: 0x1FFFF,                             # readable functions
    8: 0xFFFFFFFF,                          # features
    10: 0xF,                                # EM gain modes
    11: 0x1 | 0x2 | 0x4 | 0x10 | 0x20,      # frame-transfer read modes: never 0x8
    12: 0x3,                                # second features word
}
PUBLIC_TYPES = {0, 7, 1, 12, 2, 8, 4, 11, 9, 10, 5, 13, 15, 17, 18, 16, 21, 14, 3, 6, 23, 28, 31}


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    camera_type, card = int(sys.argv[2]), int(sys.argv[3])
    problems = []
    if len(raw) != 52:
        problems.append("record of %d bytes" % len(raw))
    else:
        words = struct.unpack("<13I", raw)
        if words[0] != 52:
            problems.append("size word %d" % words[0])
        for word, allowed in ALLOWED.items():
            if words[word] & ~allowed:
                problems.append("word %d has undefined bits 0x%x" % (word, words[word] & ~allowed))
        if (words[12] & 1) != ((words[8] >> 1) & 1):
            problems.append("the events bit differs between words 8 and 12")
        if words[4] not in PUBLIC_TYPES or words[4] != camera_type:
            problems.append("camera type %d, expected %d" % (words[4], camera_type))
        if words[9] != card:
            problems.append("card value %d, expected %d" % (words[9], card))
        if not words[1] & 0x1 or not words[3] & 0x1:
            problems.append("single scan and internal trigger are offered by every camera")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
