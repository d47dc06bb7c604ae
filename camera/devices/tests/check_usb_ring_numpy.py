"""The USB transfer ring against the frames the simulated camera sent.

sent.bin holds the frames as they went over the wire (16-bit pixels, most
significant byte first); ring.bin the ring's image slots as the host stores
them (16-bit, little-endian, each slot an even number of pixels long). Every accumulation of an image is added to its
slot with 16-bit wrap; the first frame of an image replaces the slot.
"""
import sys

import numpy as np

folder, pixels, accumulations, ring_images = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
sent = np.fromfile(folder + "/sent.bin", dtype=">u2").reshape(-1, pixels)
stride = pixels + (pixels % 2)
ring = np.fromfile(folder + "/ring.bin", dtype="<u2").reshape(ring_images, stride)[:, :pixels]

expected = np.zeros((ring_images, pixels), dtype=np.uint16)
for n, frame in enumerate(sent):
    image = n // accumulations
    slot = image % ring_images
    if n % accumulations == 0:
        expected[slot] = frame
    else:
        expected[slot] = (expected[slot].astype(np.uint32) + frame) & 0xFFFF

bad = np.argwhere(expected != ring)
if bad.size:
    s, p = bad[0]
    print("slot %d pixel %d: ring %d, expected %d (%d differences)" % (s, p, ring[s, p], expected[s, p], len(bad)))
    sys.exit(1)
print("ring matches %d frames" % len(sent))
