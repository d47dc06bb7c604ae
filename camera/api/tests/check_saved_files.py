"""Reads the files the save calls wrote, without the library.

  kmf <file> <expected int32 counts> <images> <pixels per image>
      the magic line and version, the five presence counts around one signal
      source, the footer's length and sections (ElementTree), and the frames
      (numpy) equal to the counts as float32.
  raw <file> <expected int32 counts> <f4|i4|i2>
      the headerless file is exactly the counts converted as the type says.
  bmp <file> <width> <height>
      the two headers field by field (struct), the palette's size and the
      row length rounded up to four bytes."""
import struct
import sys
import xml.etree.ElementTree as ET

import numpy

kind, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()

if kind == "kmf":
    counts = numpy.fromfile(sys.argv[3], dtype="<i4")
    images, pixels = int(sys.argv[4]), int(sys.argv[5])
    magic = b"Kelvo Technology Multi-Channel File\n65538 1\n"
    assert data.startswith(magic), data[:48]
    assert data[-4:] == b"KMFX"
    (length,) = struct.unpack("<Q", data[-12:-4])
    footer_start = len(data) - 12 - length
    footer = data[footer_start:len(data) - 12].decode("utf-8")
    root = ET.fromstring("<r>" + footer.partition("?>")[2] + "</r>")
    assert [e.tag for e in root] == ["Signals", "References", "Backgrounds", "Lives", "Sources"]
    assert [len(e) for e in root] == [1, 0, 0, 0, 0], [len(e) for e in root]
    assert root[0][0].tag == "Signal"
    assert data[footer_start - 8:footer_start] == b"0\n" * 4
    end = footer_start - 8
    frames = numpy.frombuffer(data, dtype="<f4", count=images * pixels, offset=end - images * pixels * 4)
    assert numpy.array_equal(frames, counts.astype("<f4")), (frames, counts)
elif kind == "raw":
    counts = numpy.fromfile(sys.argv[3], dtype="<i4")
    as_float = counts.astype("<f4")
    expected = {
        "f4": as_float,
        "i4": numpy.trunc(as_float).astype("<i4"),
        "i2": numpy.trunc(numpy.clip(as_float, -32768, 32767)).astype("<i2"),
    }[sys.argv[4]]
    assert len(data) == expected.nbytes, (len(data), expected.nbytes)
    assert numpy.array_equal(numpy.frombuffer(data, dtype=expected.dtype), expected)
elif kind == "bmp":
    width, height = int(sys.argv[3]), int(sys.argv[4])
    w4 = (width + 3) // 4 * 4
    magic, size, r1, r2, offset = struct.unpack("<2sIHHI", data[:14])
    assert (magic, size, r1, r2, offset) == (b"BM", 1078 + w4 * height, 0, 0, 1078), (magic, size, offset)
    fields = struct.unpack("<IiiHHIIiiII", data[14:54])
    assert fields == (40, width, height, 1, 8, 0, w4 * height, 0, 0, 256, 256), fields
    assert len(data) == 1078 + w4 * height
    rows = numpy.frombuffer(data, dtype=numpy.uint8, offset=1078).reshape(height, w4)
    assert (rows[:, width:] == 10).all()
else:
    sys.exit("unknown kind " + kind)
print("ok:", kind, path)
