#!/usr/bin/env python3
"""Independent encoder of head EEPROM pages, written from the page tables.

Usage: head_eeprom_encoder.py OUT.bin PRODUCT VERSION [USB]

Writes the pages below, 256 bytes each, in this order, filled with values
chosen here (every byte no field covers stays 0):
  0 page 1, 1 page 2, 2-4 compensation (pre-amp gains 0-2), 5 HR compensation,
  6 AFE, 7 General10 (with the temperature rate bytes when USB),
  8 General16, 9 General17, 10 General18, 11 gater, 12-13 gate width.
Prints "name=value" lines of chosen values for spot checks.
"""
import struct
import sys


def main():
    out, product, version = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    usb = len(sys.argv) > 4 and sys.argv[4] == "USB"
    pages = [bytearray(256) for _ in range(14)]
    facts = {}
    seed = [version * 7 + product]

    def rnd(limit):
        seed[0] = (seed[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return seed[0] % limit

    def put(page, offset, fmt, *values):
        struct.pack_into("<" + fmt, pages[page], offset, *values)

    def text(page, offset, width, value):
        raw = value.encode("ascii")[:width]
        pages[page][offset:offset + width] = raw + bytes(width - len(raw))

    def word(n):
        return "".join(chr(ord("A") + rnd(26)) for _ in range(n))

    # Page 1.
    v = version
    text(0, 0, 10, "Kelvo")
    pages[0][10] = v
    serial = "%08d" % (12345678 + v)
    text(0, 11, 8, serial)
    facts["serial"] = serial
    for offset, width in ((19, 4), (24, 10), (35, 10), (45, 5), (55, 5), (61, 3), (64, 10), (74, 15), (99, 10)):
        text(0, offset, width, word(width))
    device = word(5)
    text(0, 50, 5, device)
    pages[0][60] = 1 + rnd(5)
    facts["cooler"] = pages[0][60]
    pages[0][89], pages[0][90], pages[0][91] = rnd(256), rnd(256), rnd(256)
    if v < 24:
        text(0, 92, 5, word(5))
    else:
        text(0, 92, 2, word(2))
    pages[0][97], pages[0][98] = rnd(256), rnd(2)
    if v > 6:
        put(0, 109, "f", 20.0 + v / 4.0)
        facts["crystal"] = 20.0 + v / 4.0
    if v > 10:
        pages[0][113], pages[0][114] = 128 - 3, 128 + 5
        facts["offset1"] = 5
    if v > 26:
        pages[0][115] = rnd(2)
    if v > 28:
        pages[0][116] = rnd(2)
    put(0, 117, "HH", rnd(65536), rnd(65536))
    # The EM coefficient rows 0 to 3 of page 1 and of General16 agree.
    for i in range(16):
        put(0, 121 + 4 * i, "f", 0.125 * i - 1.0)
    text(0, 185, 30, "Head " + word(9))
    put(0, 215, "i", -1000 - v)
    facts["dinumber"] = -1000 - v
    if v > 13:
        put(0, 219, "b", -60 + v)
    pages[0][253], pages[0][254] = 0xEB, rnd(256)
    if v >= 18:
        pages[0][255] = rnd(256)

    # Page 2.
    put(1, 0, "ff", 13.5, 16.0)
    put(1, 8, "ii", 1024 + v, 255 + v)
    facts["columns"] = 1024 + v
    put(1, 16, "iiiiiiii", *[rnd(40) for _ in range(8)])
    put(1, 40, "ii", rnd(2000), rnd(2000))
    put(1, 48, "fff", 0.5, 3.3, 12.5)
    put(1, 60, "i", rnd(500))
    pages[1][64] = 1 + rnd(2)
    facts["outputs"] = pages[1][64]
    put(1, 65, "fff", 10.0, 3.0, 17.0)
    for c in range(4):
        pages[1][77 + c] = ord("A") + rnd(26)
        pages[1][81 + c] = rnd(8)
    if v > 12:
        put(1, 85, "i", rnd(4000))
    if v > 14:
        put(1, 89, "I", 0x02500000 + v)
    if v > 15:
        pages[1][102], pages[1][103] = rnd(256), rnd(256)
    pages[1][108], pages[1][109] = rnd(256), rnd(256)
    pages[1][110:113] = bytes(rnd(256) for _ in range(3))
    put(1, 113, "HH", rnd(65536), rnd(65536))
    if v > 8:
        put(1, 117, "H", rnd(65536))
        pages[1][119] = rnd(256)
    if v > 9:
        pages[1][120] = rnd(256)
    pages[1][121:125] = bytes(rnd(256) for _ in range(4))
    for i in range(8):
        put(1, 125 + 4 * i, "f", 1.5 + i)
    put(1, 157, "ffff", 1.0, 2.0, 4.0, 8.0)
    if v < 4:
        text(1, 173, 6, "PATAB")
    pages[1][179:183] = bytes(rnd(256) for _ in range(4))
    put(1, 183, "iiii", *[rnd(9) for _ in range(4)])
    put(1, 199, "i", 900 + v)
    if v >= 4:
        for c in range(4):
            text(1, 203 + 6 * c, 6, "P" + word(5))
    if v > 4:
        text(1, 227, 28, "master_%d.txt" % v)
        facts["master"] = "master_%d.txt" % v
        pages[1][255] = rnd(256)

    # Compensation pages.
    falcor_ultra = product in (17, 18)
    for k in range(3):
        p = 2 + k
        if falcor_ultra:
            for kind in range(8):
                for i in range(8):
                    put(p, 32 * kind + 4 * i, "i", 10000 * k + 100 * kind + i - 400)
        else:
            for c in range(4):
                for i in range(4):
                    for kind in range(4):
                        put(p, 64 * c + 16 * kind + 4 * i, "i", 10000 * k + 1000 * c + 100 * kind + i - 4000)
    facts["normal_2_0_1"] = (20000 + 1) - 400 if falcor_ultra else 20000 + 1 - 4000

    # HR compensation page.
    if falcor_ultra:
        for s in range(3):
            for i in range(8):
                put(5, 16 * s + 2 * i, "H", 100 * s + i)
                put(5, 48 + 16 * s + 2 * i, "H", 5000 + 100 * s + i)
    else:
        for c in range(4):
            for s in range(3):
                n = 3 * c + s
                for i in range(4):
                    put(5, 16 * n + 2 * i, "H", 1000 * c + 100 * s + i)
                    put(5, 16 * n + 24 + 2 * i, "H", 30000 + 1000 * c + 100 * s + i)

    # AFE page.
    for c in range(4):
        for k in range(2):
            g = 2 * c + k
            for i in range(4):
                put(6, 24 * g + 2 * i, "H", 100 * g + i)
                put(6, 24 * g + 16 + 2 * i, "H", 2000 + 100 * g + i)
                put(6, 24 * g + 32 + 2 * i, "H", 4000 + 100 * g + i)

    # General10 page.
    put(7, 0, "HHHH", *[rnd(65536) for _ in range(4)])
    put(7, 8, "16H", *[rnd(65536) for _ in range(16)])
    pages[7][40:56] = bytes(rnd(256) for _ in range(16))
    put(7, 56, "hh", -70 + v, -10 - v)
    facts["min_temp"] = -70 + v
    if v > 17:
        for offset in (60, 76, 92):
            text(7, offset, 16, word(16))
    if v >= 40:
        pages[7][108:124] = bytes(rnd(2) for _ in range(16))
    if v > 24:
        pages[7][124:140] = bytes(rnd(256) for _ in range(16))
    if usb and v >= 21:
        pages[7][142] = 1
        pages[7][143] = 7
        pages[7][144] = (-25) & 0xFF
        pages[7][145] = 30
        facts["rate_shutdown"] = -25

    # General16 page.
    if v > 29:
        pages[8][0] = ord("U")
        text(8, 1, 3, "XYZ")
        for i in range(32):
            put(8, 5 + 4 * i, "f", 0.125 * i - 1.0)
        pages[8][133] = 3
        put(8, 134, "ffff", 1.5, -2.5, 3.5, -4.5)
        put(8, 150, "16H", *[rnd(65536) for _ in range(16)])
        put(8, 182, "HHH", 1, rnd(65536), rnd(65536))
        if v >= 32:
            put(8, 188, "H", 1)
        if v > 32:
            put(8, 190, "H", 2)
        if v > 35:
            put(8, 192, "f", 40.0)
        if v > 36:
            pages[8][196], pages[8][197] = 150, 70
        if v > 37:
            pages[8][198], pages[8][199] = 1, 0
        if v > 38:
            pages[8][200] = 5
        if v >= 42:
            pages[8][0xC9] = 0x5A
        put(9, 0, "16H", *[rnd(65536) for _ in range(16)])
        put(9, 32, "64H", *[rnd(65536) for _ in range(64)])
        pages[9][160:176] = bytes(rnd(256) for _ in range(16))
        put(10, 0, "64h", *[rnd(65536) - 32768 for _ in range(64)])
        put(10, 128, "64h", *[rnd(65536) - 32768 for _ in range(64)])

    # Gater page and gate width pages of the USB gated camera.
    if product == 15 and v >= 23:
        text(11, 0, 7, "GV" + word(5))
        put(11, 8, "II", 500000 + v, 1000 + v)
        pages[11][16:21] = bytes([1, 0, 18, 70, 3])
        text(11, 21, 7, word(7))
        text(11, 28, 3, word(3))
        text(11, 32, 7, word(7))
        pages[11][40] = 2
        text(11, 41, 7, word(7))
        pages[11][49] = 1
        text(11, 50, 7, word(7))
        pages[11][58], pages[11][59] = 2, 6
        if v >= 26:
            pages[11][60:78] = bytes(rnd(256) for _ in range(18))
        text(11, 78, 2, "AB")
    if product == 15 and v >= 26:
        points = 25 if v <= 30 else 14
        gate = bytearray(512)
        gate[1] = points
        struct.pack_into("<f", gate, 5, 1.25)
        if v > 30:
            struct.pack_into("<ff", gate, 9, 2.5, 3.75)
            for p in range(points):
                struct.pack_into("<4f", gate, 17 + 16 * p, *[p + 0.5 * k for k in range(4)])
        else:
            for p in range(points):
                struct.pack_into("<5f", gate, 9 + 20 * p, *[p + 0.25 * k for k in range(5)])
        pages[12][:] = gate[:256]
        pages[13][:] = gate[256:]
        facts["gate_points"] = points

    with open(out, "wb") as f:
        for page in pages:
            f.write(page)
    for key, value in facts.items():
        print("%s=%s" % (key, value))


if __name__ == "__main__":
    main()
