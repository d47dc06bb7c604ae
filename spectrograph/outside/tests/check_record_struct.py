#!/usr/bin/env python3
"""Builds byte images of the outside units' configuration record with the
struct module, from the record's field table alone, and checks that the
library reads them field by field and writes back exactly these bytes.

usage: check_record_struct.py <record_peer_tool>
(images go to a fresh folder under KELVO_TEST_TMP)
"""
import os
import shutil
import tempfile
import struct
import subprocess
import sys

# (name, width before version 3, width from version 3), from address 1 on.
FIELDS = [
    ("GEN_IDSTRING", 20, 20), ("GEN_SVERNO", 10, 10), ("GEN_IVERNO", 10, 10), ("GEN_DOM", 11, 11),
    ("GEN_DATE", 11, 11), ("GEN_FOCLEN", 4, 4), ("GEN_ANGDEV", 4, 4), ("GEN_FOCTLT", 4, 4),
    ("SPACE_1", 181, 181), ("WAV_POLY", 20, 20), ("WAV_SINPHASE", 4, 4), ("WAV_SINFREQUENCY", 4, 4),
    ("WAV_SINAMPLITUDE", 4, 4), ("WAV_ENABLECALIBRATION", 1, 1), ("WAV_CURRENTWAVELENGTH", 4, 4),
    ("WAV_GRATOFFSET", 12, 12), ("WAV_GRATSTART", 12, 12), ("WAV_DETECTOROFFSET", 8, 16),
    ("WAV_GRATLINES", 12, 12), ("WAV_GRATBLAZE", 12, 18), ("WAV_NOOFGRATINGS", 1, 1),
    ("WAV_NOOFTURRETS", 1, 1), ("SPACE_2", 33, 19), ("FIL_FILTERSTRINGS", 60, 60),
    ("WAV_GRATOFFSET2", 12, 12), ("WAV_GRATSTART2", 12, 12), ("WAV_GRATLINES2", 12, 12),
    ("WAV_GRATBLAZE2", 12, 18), ("WAV_NOOFGRATINGS2", 1, 1), ("WAV_GRATOFFSET3", 12, 12),
    ("WAV_GRATSTART3", 12, 12), ("WAV_GRATLINES3", 12, 12), ("WAV_GRATBLAZE3", 12, 18),
    ("WAV_NOOFGRATINGS3", 1, 1), ("WAV_ACTIVETURRET", 1, 1),
]
BLOCKS = [("WAV_GRATOFFSET", "WAV_GRATSTART", "WAV_GRATLINES", "WAV_GRATBLAZE", "WAV_NOOFGRATINGS"),
          ("WAV_GRATOFFSET2", "WAV_GRATSTART2", "WAV_GRATLINES2", "WAV_GRATBLAZE2", "WAV_NOOFGRATINGS2"),
          ("WAV_GRATOFFSET3", "WAV_GRATSTART3", "WAV_GRATLINES3", "WAV_GRATBLAZE3", "WAV_NOOFGRATINGS3")]


def addresses(major):
    table, address = {}, 1
    for name, before, after in FIELDS:
        table[name] = address
        address += after if major > 2 else before
    return table


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def build(version):
    major, minor = (int(p) for p in version.split("."))
    at_least = lambda a, b: (major, minor) >= (a, b)
    table = addresses(major)
    blaze_width = 6 if major > 2 else 4
    image = bytearray(600)
    expected = {}

    def text(field, value, width, offset=0):
        raw = value.encode("latin-1")[:width].ljust(width, b"\0")
        image[table[field] + offset:table[field] + offset + width] = raw

    def pack(field, fmt, value, offset=0):
        data = struct.pack("<" + fmt, value)
        image[table[field] + offset:table[field] + offset + len(data)] = data

    for field, key, value, width in [("GEN_IDSTRING", "id", "PEER-ID", 20), ("GEN_SVERNO", "version", version, 10),
                                     ("GEN_IVERNO", "serial", "P-123", 10), ("GEN_DOM", "dom", "11/12/2013", 11),
                                     ("GEN_DATE", "date", "01/01/2020", 11)]:
        text(field, value, width)
        expected[key] = value
    for field, key, value in [("GEN_FOCLEN", "focal", 0.5), ("GEN_ANGDEV", "angdev", 24.5),
                              ("GEN_FOCTLT", "tilt", 3.25), ("WAV_SINPHASE", "phase", 0.125),
                              ("WAV_SINFREQUENCY", "frequency", 950.0), ("WAV_SINAMPLITUDE", "amplitude", 2.5),
                              ("WAV_CURRENTWAVELENGTH", "wavelength", 432.5)]:
        pack(field, "f", value)
        expected[key] = f32(value)
    for k, value in enumerate([1e-6, -2e-5, 0.001, 0.5, 0.01]):
        pack("WAV_POLY", "f", value, 4 * k)
        expected["c%d" % k] = f32(value)
    pack("WAV_ENABLECALIBRATION", "B", 1)
    expected["enable"] = 1
    detectors = [-1, 2, -3, 4] if major > 2 else [-1, 2]
    for d, value in enumerate(detectors):
        pack("WAV_DETECTOROFFSET", "i", value, 4 * d)
    for i in range(2):
        for o in range(2):
            row = i if major > 2 else 0
            expected["detector%d%d" % (i, o)] = detectors[2 * row + o]
    for f, label in enumerate(["Red", "Green", "Blue", "Infrared", "Neutral-10", "Open"]):
        text("FIL_FILTERSTRINGS", label, 10, 10 * f)
        expected["filter%d" % f] = label[:9]

    turrets = 3 if at_least(1, 3) else 1
    expected["turrets"] = 2 if at_least(1, 3) else 1
    expected["active"] = 1 if at_least(1, 3) else 0
    if at_least(1, 3):
        pack("WAV_NOOFTURRETS", "B", 2)
        pack("WAV_ACTIVETURRET", "B", 1)
    for t in range(3):
        offset, start, lines, blaze, count = BLOCKS[t]
        expected["count%d" % t] = 0
        for g in range(3):
            expected["offset%d%d" % (t, g)] = 0
            expected["start%d%d" % (t, g)] = 0
            expected["lines%d%d" % (t, g)] = 100.0
            expected["blaze%d%d" % (t, g)] = "300"
        if t >= turrets:
            continue
        for g in range(3):
            pack(offset, "i", 10 * t + g - 5, 4 * g)
            pack(start, "i", 1000 * t + 300 * g, 4 * g)
            expected["offset%d%d" % (t, g)] = 10 * t + g - 5
            expected["start%d%d" % (t, g)] = 1000 * t + 300 * g
            if at_least(1, 1):
                pack(lines, "f", 1200.0 / (g + 1) + t, 4 * g)
                text(blaze, "B%d%d" % (t, g), blaze_width, blaze_width * g)
                expected["lines%d%d" % (t, g)] = f32(1200.0 / (g + 1) + t)
                expected["blaze%d%d" % (t, g)] = "B%d%d" % (t, g)
        if at_least(1, 2):
            pack(count, "B", 3 - t % 2)
            expected["count%d" % t] = 3 - t % 2
        else:
            expected["count%d" % t] = 3
    # A full ten-character label reads as nine and is written back so.
    written = bytearray(image)
    for f in range(6):
        label = expected["filter%d" % f].encode("latin-1").ljust(10, b"\0")
        start = table["FIL_FILTERSTRINGS"] + 10 * f
        written[start:start + 10] = label
    return image, written, expected, table


def main():
    tool = sys.argv[1]
    base = os.environ.get("KELVO_TEST_TMP")
    if base:
        os.makedirs(base, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="record-", dir=base)
    try:
        return check(tool, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check(tool, folder):
    failures = 0
    for version in ["1.0", "1.1", "1.2", "1.3", "3.0"]:
        image, image_written, expected, table = build(version)
        source = os.path.join(folder, "record-%s.bin" % version)
        written = os.path.join(folder, "record-%s-written.bin" % version)
        with open(source, "wb") as out:
            out.write(image)
        run = subprocess.run([tool, source, written], capture_output=True, text=True)
        if run.returncode != 0:
            print("%s: tool failed with %d" % (version, run.returncode))
            failures += 1
            continue
        fields = dict(line.split("=", 1) for line in run.stdout.splitlines())
        for key, want in expected.items():
            got = fields.get(key)
            if isinstance(want, float):
                ok = got is not None and f32(float(got)) == want
            else:
                ok = got == str(want)
            if not ok:
                print("%s: %s read as %r, the image holds %r" % (version, key, got, want))
                failures += 1
        # Write stamps today's date into the modified date.
        date = fields["written-date"].encode("latin-1")[:11].ljust(11, b"\0")
        image_written[table["GEN_DATE"]:table["GEN_DATE"] + 11] = date
        with open(written, "rb") as back:
            result = back.read()
        if result != bytes(image_written):
            diff = [i for i in range(len(image_written)) if result[i] != image_written[i]]
            print("%s: written image differs at addresses %s" % (version, diff[:20]))
            failures += 1
    print("record images checked, %d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
