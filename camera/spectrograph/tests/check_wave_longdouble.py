"""Recomputes the wavelength-to-steps conversion with numpy's longdouble
(the x87 extended format on x86-64) and the arcsine and sine in float64,
written from the conversion rule, and compares every result with the
library's to the step."""
import itertools
import math
import subprocess
import sys

import numpy as np

tool = sys.argv[1]
L = np.longdouble
f32 = np.float32


def sin_correction(v, amp, phase, period):
    argument = v * L(6.283185307179586) / L(f32(period)) + L(f32(phase))
    return L(float(f32(amp)) * math.sin(float(argument)))


def wave_to_steps(lines, poly, start, offset, det, amp, phase, period, major, wl):
    x = L(float(f32(wl)) / 1200.0 * float(f32(lines)))
    p5, p4, p3, p2, p1 = (L(f32(c)) for c in reversed(poly))
    p = p5 + p4 * x + p3 * x * x + p2 * x * x * x + p1 * x * x * x * x
    if not (-1 <= p <= 1):
        return 1
    a = L(math.asin(float(p))) * L(57.29577951308232) * L(480000) / L(360)
    b = L(f32(start) + f32(offset) + f32(det))
    if abs(x) < L("0.0001"):
        r = b
    elif major > 1:
        r = (a + b) - sin_correction(a + b, amp, phase, period)
    else:
        r = a + sin_correction(a, amp, phase, period)
        if r < 0:
            r = L(0)
        r = r + b
    r = np.trunc(r + L(0.5)) if r > 0 else np.trunc(r - L(0.5))
    return int(r)


polys = [
    (0, 0, 0, 0.0006, 0),
    (0, 0, 0, 0.00083, 0.0125),
    (1.5e-13, -2.25e-10, 3.5e-7, 0.00071, -0.001),
    (0, 0, -1.0e-8, 0.0009, 0),
]
cases = []
for lines, poly, (start, offset, det), (amp, phase, period), major in itertools.product(
        (150, 300, 1200, 2400), polys, ((1, 7, 192), (160000, -5, 0), (320000, 13, -17)),
        ((0, 0.812, 2000), (20, 0.812, 2000), (2.5, 0.625, 1500)), (1, 3)):
    for wl in np.arange(0, 2400, 23.731, dtype=np.float64):
        cases.append((lines, poly, start, offset, det, amp, phase, period, major, float(f32(wl))))

text = "".join(
    " ".join(repr(float(f32(v))) if isinstance(v, float) else str(v)
             for v in (c[0], *[float(f32(k)) for k in c[1]], *c[2:])) + "\n" for c in cases)
out = subprocess.run([tool, "wave"], input=text, check=True, capture_output=True, text=True).stdout.split()
assert len(out) == len(cases), (len(out), len(cases))
bad = [(c, int(o), wave_to_steps(*c)) for c, o in zip(cases, out) if int(o) != wave_to_steps(*c)]
for c, ours, peer in bad[:10]:
    print("differs:", c, "ours", ours, "peer", peer)
reached = sum(1 for c in cases if wave_to_steps(*c) != 1)
print(f"{len(cases)} conversions, {reached} within reach, {len(bad)} differ")
sys.exit(1 if bad or reached < len(cases) // 4 else 0)
