"""Reads a pixel block record's frames with numpy and compares them with the
source frames. The header is parsed here from its text lines, independently
of the library's reader."""
import os
import subprocess
import sys
import tempfile

import numpy

writer, tmp = sys.argv[1], sys.argv[2]
# Further arguments run the writer under an emulator (the 32-bit build).
launcher = sys.argv[3:]
# Taken away when the check ends, passed or failed.
os.makedirs(tmp, exist_ok=True)
scratch = tempfile.TemporaryDirectory(prefix="record_numpy_", dir=tmp)
work = scratch.name
subprocess.run(launcher + [writer, work], check=True)

path = os.path.join(work, "record.kpb")
data = open(path, "rb").read()

lines_end = 0


def next_line():
    global lines_end
    end = data.index(b"\n", lines_end)
    line = data[lines_end:end].decode("ascii")
    lines_end = end + 1
    return line


head = next_line().split()
assert head[0] == "65541", head
images, subimages, total, frame_length = (int(v) for v in head[5:9])
assert total == images * frame_length
for _ in range(subimages):
    next_line()
stamps = [int(next_line()) for _ in range(images)]
assert stamps == [100 * (i + 1) for i in range(images)], stamps
flag = int(next_line())
if flag == 1:
    ticks = [int(next_line()) for _ in range(images)]
    assert ticks == [1000000007 * (i + 1) for i in range(images)], ticks
data_start = lines_end

frames = numpy.fromfile(path, dtype="<f4", offset=data_start)
assert frames.size == images * frame_length, (frames.size, images, frame_length)
frames = frames.reshape(images, frame_length)
expected = numpy.fromfile(os.path.join(work, "expected.f32"), dtype="<f4").reshape(images, frame_length)
assert numpy.array_equal(frames.view("<u4"), expected.view("<u4"))
print("ok: %d frames of %d values from byte %d" % (images, frame_length, data_start))
