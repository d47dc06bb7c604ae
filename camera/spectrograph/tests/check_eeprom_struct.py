"""Builds spectrograph EEPROM page images with Python's struct module from the
layout tables (little-endian 32-bit integers and single-precision floats,
texts up to their width, blazes of exactly d characters) and checks that the
configuration image reads the fields written, and that what the image writes
back equals the bytes built here."""
import os
import struct
import subprocess
import sys
import tempfile

tool, tmp = sys.argv[1], sys.argv[2]
# Taken away when the check ends, passed or failed.
os.makedirs(tmp, exist_ok=True)
scratch = tempfile.TemporaryDirectory(prefix="spectro_struct_", dir=tmp)
work = scratch.name

PAGES, PAGE_SIZE = 6, 256


class Image:
    def __init__(self, version):
        self.pages = [bytearray(b"\xff" * PAGE_SIZE) for _ in range(PAGES)]
        self.expected = {}
        self.major = int(version.split(".")[0])
        self.pages[0][0] = 16
        self.text("SVERNO", 0, 21, 10, version)

    def put(self, page, offset, data):
        self.pages[page][offset:offset + len(data)] = data

    def byte(self, name, page, offset, value):
        self.put(page, offset, struct.pack("<B", value))
        if name:
            self.expected[name] = "%d" % value

    def int(self, name, page, offset, value):
        self.put(page, offset, struct.pack("<i", value))
        if name:
            self.expected[name] = "%d" % value

    def float(self, name, page, offset, value):
        data = struct.pack("<f", value)
        self.put(page, offset, data)
        self.expected[name] = "%.9g" % struct.unpack("<f", data)[0]

    def text(self, name, page, offset, width, value, read_as=None):
        data = value.encode("ascii")
        if len(data) < width:
            data += b"\0"
        self.put(page, offset, data[:width])
        self.expected[name] = value if read_as is None else read_as

    def blaze(self, name, turret, grating, value):
        d = 4 if self.major < 3 else 5
        if self.major >= 3 and grating == 2:
            offset = (230, 235, 240)[turret]
        else:
            offset = (34, 141, 190)[turret] + d * grating
        page = 1 if turret == 0 else 2
        self.put(page, offset, value.encode("ascii").ljust(d, b"\0")[:d])
        self.expected[name] = value[:d]

    def save(self, path):
        with open(path, "wb") as f:
            for page in self.pages:
                f.write(page)


def build(version, gratings):
    im = Image(version)
    im.text("IDSTRING", 0, 1, 20, "Peer Spectrograph")
    im.text("IVERNO", 0, 31, 10, "VR7777")
    im.text("DOM", 0, 41, 10, "07/08/2019")
    im.text("DATE", 0, 52, 10, "1/2/2020")
    im.float("FOCLEN", 0, 63, 0.199)
    im.float("ANGDEV", 0, 67, 10.25)
    im.float("FOCTLT", 0, 71, 3.5)
    im.float("CURRWAVE", 0, 75, 632.8)
    im.float("CURRSLIT[0]", 0, 79, 100.0)
    im.int("CURRFILT", 0, 83, 2)
    im.int("CURRMIR", 0, 87, 1)
    im.int(None, 0, 91, 4242)  # step positions: not part of the image
    im.int(None, 0, 95, 17)
    im.float("CURRSLIT[1]", 0, 99, 10.0)
    im.int(None, 0, 103, 19)
    names = ("MINDUM", "MAXDUM", "DELDUM", "MINSTEPS", "MAXSTEPS")
    for motor in range(5):
        for k, name in enumerate(names):
            im.int("%s[%d]" % (name, motor), motor + 1, 4 * k, 3000 * (motor + 1) + 11 * k - 20)
    im.byte("TURRET", 1, 20, 3)
    im.int("DETOFFSET[0]", 1, 70, 180)
    im.int("DETOFFSET[1]", 1, 226, -4)
    for i, v in enumerate((-1.0e-12, 3.0e-8, -0.002, 0.0625, 420.0)):
        im.float("POLY[%d]" % i, 1, 74 + 4 * i, v)
    im.float("Linear[0]", 1, 94, -1.5)
    im.float("Linear[1]", 1, 98, 0.875)
    for i in range(9):
        im.float("Quadratic[%d][%d]" % (i // 3, i % 3), 1, 102 + 4 * i, 1.0 / (i + 2))
    im.float("SINPHASE", 1, 138, 1.125)
    im.float("SINFREQUENCY", 1, 142, 2500.0)
    im.float("SINAMPLITUDE", 1, 146, 0.75)
    # Hole-search entries as kept: FIND DIST, MAXDUM, MINDUM, DELTA, INTO DIST,
    # EDGE DIST, MAXDUM, MINDUM, DELTA, for holes 1 and 2; stored with each
    # minimum before its maximum.
    stored = (0, 8, 4, 12, 16, 20, 28, 24, 32)
    for hole in range(2):
        for i, rel in enumerate(stored):
            im.int("holeSearch[%d]" % (9 * hole + i), 1, 150 + 36 * hole + rel, 5000 + 100 * hole + 3 * i)
    im.byte("NOTURRETS", 1, 222, 3)
    places = ((1, 21, 22, 46, 58), (2, 128, 129, 153, 165), (2, 177, 178, 202, 214))
    blazes = (("500", "1250", "MIRR"), ("80000", "300", "1600"), ("150", "2000", "7500"))
    for t, (page, count, lines, offsets, starts) in enumerate(places):
        im.byte("NOGRATS[%d]" % t, page, count, gratings[t])
        for g in range(gratings[t]):
            im.float("GRATLINES[%d][%d]" % (t, g), page, lines + 4 * g, 100.0 * (t + 2) + 50 * g)
            im.blaze("GRATBLAZE[%d][%d]" % (t, g), t, g, blazes[t][g])
            im.int("GRATOFFSET[%d][%d]" % (t, g), page, offsets + 4 * g, -3 * t + 2 * g)
            im.int("GRATSTART[%d][%d]" % (t, g), page, starts + 4 * g, 150000 * g + t + 3)
    for s, base in enumerate((20, 84)):
        for i, (axis, point) in enumerate((("x", 0), ("y", 0), ("x", 1), ("y", 1))):
            im.int("POLYSLIT[%d][%d].%s" % (s, point, axis), 2, base + 4 * i,
                   (-120, 25, 950, 2500, -40, 5, 600, 1500)[4 * s + i])
    im.byte("NOFILTS", 3, 20, 4)
    for i, label in enumerate(("Open", "UV", "IR9000", "Dark")):
        im.text("LABEL[%d]" % i, 3, 21 + 10 * i, 10, label)
    im.int("FILTERRESETOFFSET", 3, 90, 165)
    for i in range(4):
        im.byte("FILTERSENSORBITS[%d]" % i, 3, 81 + i, 14 - 2 * i)
        im.int("FILTERDELTA[%d]" % i, 3, 94 + 4 * i, 1000 * i + 5)
    im.byte("SHUTTERMODE", 4, 128, 2)
    im.byte("SHUTTERTYPE", 4, 129, 0)
    im.float("SHUTTEROPENTIME", 4, 130, 12.0)
    im.float("SHUTTERCLOSETIME", 4, 134, 14.0)
    im.float("SHUTTERFREQLIMIT", 4, 138, 5.0)
    im.byte("SHUTTERCUSTOMBGMODE", 4, 142, 2)
    im.byte("SHUTTERCUSTOMAQMODE", 4, 143, 0)
    return im


def read_fields(pages_path):
    out = subprocess.run([tool, "read", pages_path], check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines())


def check_read(im, label):
    path = os.path.join(work, label + ".bin")
    im.save(path)
    fields = read_fields(path)
    assert fields["result"] == "0", fields["result"]
    wrong = {k: (fields.get(k), v) for k, v in im.expected.items() if fields.get(k) != v}
    assert not wrong, "%s: read, expected: %r" % (label, wrong)
    return path


# 3.0: every field, five-character blazes with the third ones moved.
im30 = build("3.0", (2, 3, 3))
path30 = check_read(im30, "v30")
# Turret 1 holds two gratings: its third place keeps the default.
assert read_fields(path30)["GRATLINES[0][2]"] == "300"

# What the image writes onto a blank EEPROM is the same image, except the
# step positions, which are never written.
written = os.path.join(work, "written.bin")
subprocess.run([tool, "write", path30, written], check=True)
data = open(written, "rb").read()
expected = bytearray(b"".join(im30.pages))
for offset in (91, 95, 103):
    expected[offset:offset + 4] = b"\xff" * 4
diff = [(i // PAGE_SIZE, i % PAGE_SIZE, data[i], expected[i]) for i in range(len(expected)) if data[i] != expected[i]]
assert not diff, "written bytes differ (page, offset, written, built): %r" % diff[:20]

# 2.7: four-character blazes; an old-style blaze stored as a float with a
# zero first byte reads as its whole value.
im27 = build("2.7", (3, 3, 3))
im27.put(2, 141 + 4, struct.pack("<f", 1200.0))
im27.expected["GRATBLAZE[1][1]"] = "1200"
check_read(im27, "v27")

print("ok: %d fields read from 3.0, %d from 2.7, %d bytes written back" %
      (len(im30.expected), len(im27.expected), len(data)))
