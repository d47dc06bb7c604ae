"""Reads a whole multi-channel file the library wrote, without the library:
the footer through the file's last 12 bytes and ElementTree, the frames of
the one present source with numpy."""
import os
import struct
import xml.etree.ElementTree as ET

import numpy

import kmf_peer_run as peer

work = peer.work_dir("kmf_file_numpy")
peer.write("file", work)
path = os.path.join(work, "image.kmf")
data = open(path, "rb").read()
layout = dict(line.split() for line in open(os.path.join(work, "layout.txt")))
frames, frame_length = int(layout["frames"]), int(layout["frame_length"])

magic = b"Kelvo Technology Multi-Channel File\n65538 "
assert data.startswith(magic), data[:48]
# A Reference acquisition: only the second source is present.
assert data[len(magic):len(magic) + 4] == b"0\n1\n", data[len(magic):len(magic) + 4]

assert data[-4:] == b"KMFX", data[-4:]
(length,) = struct.unpack("<Q", data[-12:-4])
xml_offset = len(data) - 12 - length
assert len(data) == xml_offset + length + 12 and xml_offset > 0
footer = data[xml_offset:xml_offset + length].decode("utf-8")
assert footer.startswith("<?xml"), footer[:40]
root = ET.fromstring("<r>" + footer.partition("?>")[2] + "</r>")
assert [e.tag for e in root] == ["Signals", "References", "Backgrounds", "Lives", "Sources"]
assert [len(e) for e in root] == [0, 1, 0, 0, 0]
entry = root.find("References/Reference")
assert int(entry.findtext("TNimboImageData/mSec")) == 250
irig = [f for f in entry.findtext("TNimboImage/IRIGData").split("|") if f]
assert len(irig) == frames, (len(irig), frames)

# Between the last frame and the footer stand the three absent sources'
# presence counts, so the frame block ends 6 bytes before the footer.
tail = b"0\n" * 3
assert data[xml_offset - len(tail):xml_offset] == tail
data_end = xml_offset - len(tail)
block = frames * frame_length * 4
data_start = data_end - block
assert data_start == int(layout["data_start"]), (data_start, layout["data_start"])

values = numpy.frombuffer(data, dtype="<f4", count=frames * frame_length, offset=data_start)
expected = numpy.fromfile(os.path.join(work, "expected.f32"), dtype="<f4")
assert expected.size == frames * frame_length
assert numpy.array_equal(values.view("<u4"), expected.view("<u4"))
# The last byte before the frames closes the pixel block record's text.
assert data[data_start - 1:data_start] == b"\n", data[data_start - 8:data_start]
print("ok: %d frames of %d values at byte %d, footer %d bytes at %d" %
      (frames, frame_length, data_start, length, xml_offset))
