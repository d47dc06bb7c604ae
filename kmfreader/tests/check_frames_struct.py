"""Parses a multi-channel file's pixel blocks independently of the library
(text header lines, then little-endian float32 frames read with struct) and
compares them with the frames that KTKMF_GetFrame returned."""
import os
import re
import struct
import subprocess
import sys
import tempfile

tool, tmp = sys.argv[1], sys.argv[2]
# Further arguments run the tool under an emulator (the 32-bit build).
launcher = sys.argv[3:]
# Taken away when the check ends, passed or failed.
os.makedirs(tmp, exist_ok=True)
scratch = tempfile.TemporaryDirectory(prefix="ktkmf_peer_", dir=tmp)
work = scratch.name
subprocess.run(launcher + [tool, work], check=True)

data = open(os.path.join(work, "peer.kmf"), "rb").read()
assert data.startswith(b"Kelvo Technology Multi-Channel File\n65538 "), data[:48]
assert data[-4:] == b"KMFX"
footer_length = struct.unpack("<Q", data[-12:-4])[0]
assert data[-12 - footer_length:-12].startswith(b"<?xml"), "footer text"

# Each present source's pixel block follows the calibration record's last
# counted text directly: "65541 left top right bottom frames subimages total
# length", the sub-image lines, one time stamp line per
# frame, the tick flag and (flag 1) one tick line per frame; frames follow.
BLOCK = re.compile(rb"65541 (-?\d+) (-?\d+) (-?\d+) (-?\d+) (\d+) (\d+) (\d+) (\d+)\n")
blocks = []
search = 0
for _ in range(2):
    match = BLOCK.search(data, search)
    assert match, "pixel block after byte %d" % search
    end = match.end() - 1
    frames, subimages, total, length = (int(v) for v in match.groups()[4:8])
    fields = match.groups()
    assert total == frames * length, fields
    pos = end + 1
    skip = subimages + frames
    for _ in range(skip):
        pos = data.index(b"\n", pos) + 1
    flag_end = data.index(b"\n", pos)
    flag = int(data[pos:flag_end])
    pos = flag_end + 1
    if flag == 1:
        for _ in range(frames):
            pos = data.index(b"\n", pos) + 1
    blocks.append((pos, length, frames))
    search = pos + frames * length * 4

summary = [line.split() for line in open(os.path.join(work, "summary.txt"))]
checked = 0
for tag, position, start, pixels, frames in summary:
    position, start, pixels, frames = int(position), int(start), int(pixels), int(frames)
    block = blocks[{0: 0, 2: 1}[position]]
    assert (start, pixels, frames) == block, (tag, position, start, pixels, frames, block)
    count = pixels * frames
    ours = struct.unpack("<%df" % count, data[start:start + 4 * count])
    theirs = open(os.path.join(work, "%s_%d.f32" % (tag, position)), "rb").read()
    assert len(theirs) == 4 * count, (tag, position, len(theirs))
    got = struct.unpack("<%df" % count, theirs)
    assert [struct.pack("<f", v) for v in ours] == [struct.pack("<f", v) for v in got], (tag, position)
    checked += 1
assert checked == 4, summary
print("ok: %d source reads match the frames parsed with struct" % checked)
