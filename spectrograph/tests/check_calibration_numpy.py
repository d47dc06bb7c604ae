"""The pixel calibration judged by numpy.

For several spectrograph set-ups numpy evaluates the grating equation at the
nine sample pixels and fits them with polyfit(x, y, 3). The wavelengths the
two cubics give at every pixel must agree to single precision, and so must
each coefficient's term at its size over the detector (our fit solves the
normal equations, whose conditioning costs a few bits, so those get a few
units of single precision more). Then random cubics: numpy looks at the sign of every step
P(k+1) - P(k) over the detector and must reach the same verdict as ours.
"""
import subprocess
import sys

import numpy as np

tool = sys.argv[1]
f32 = np.float32


def ask(lines):
    out = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True).stdout
    return [row.split() for row in out.strip().splitlines()]


def to_nm(value, unit):
    v = f32(value)
    if unit == 0:
        return f32(v / f32(0.001))
    if unit == 1:
        return f32(f32(1) / (f32(1e-7) * v))
    if unit == 2:
        return f32(f32(1239.852) / v)
    return v


def from_nm(nm, unit):
    return to_nm(nm, unit) if unit in (1, 2) else (f32(nm * f32(0.001)) if unit == 0 else f32(nm))


def samples(centre, unit, width, count, focal, tilt, deviation, lines):
    lam = to_nm(centre, unit)
    lam_m = f32(np.float64(lam) * 1e-9)
    w = f32(np.float64(width) * 1e-6)
    phi = np.float64(f32(np.float64(deviation) * np.pi / 180))
    tau = np.float64(f32(np.float64(tilt) * np.pi / 180))
    d = 1.0 / (lines * 1000.0)
    theta = np.arcsin(np.float64(lam_m) / (np.cos(phi) * 2 * d))
    focal_px = np.float64(f32(f32(focal) / w))
    pixels = np.minimum(1 + (count // 8) * np.arange(9), count)
    u = pixels - count // 2
    beta = np.arctan(np.cos(tau) * u / (np.sin(tau) * u + focal_px))
    nm = (np.sin(phi + theta) + np.sin(theta + beta - phi)) * d * 1e9
    y = np.array([from_nm(f32(v), unit) for v in nm], dtype=np.float64)
    return pixels.astype(np.float64), y


setups = [
    # centre, unit, width, count, focal, tilt, deviation, lines
    (500.0, 3, 26.0, 1024, 0.3, 3.0, 12.0, 600.0),
    (500.5, 3, 26.0, 1024, 0.3125, 7.25, 12.5, 300.0),
    (850.0, 3, 13.5, 2048, 0.5, 5.0, 8.0, 1200.0),
    (0.65, 0, 16.0, 1600, 0.193, 4.0, 15.0, 150.0),
    (20000.0, 1, 24.0, 512, 0.303, 2.0, 10.0, 600.0),
    (2.2, 2, 26.0, 1024, 0.32, 6.0, 11.0, 300.0),
]
failures = 0
answers = ask(["G %r 0 %d 0 0 %r %d %r %r %r %r 0" % (c, u, w, n, f, t, dv, ln)
               for (c, u, w, n, f, t, dv, ln) in setups])
for setup, answer in zip(setups, answers):
    centre, unit, width, count, focal, tilt, deviation, lines = setup
    x, y = samples(*setup)
    theirs = np.polyfit(x, y, 3)[::-1]  # constant term first
    code = int(answer[0])
    ours = np.array([float(v) for v in answer[1:]])
    eps = np.finfo(np.float32).eps
    pixel = np.arange(1, count + 1, dtype=np.float64)
    values_ours = np.polynomial.polynomial.polyval(pixel, ours)
    values_theirs = np.polynomial.polynomial.polyval(pixel, theirs)
    values_ok = np.all(np.abs(values_ours - values_theirs) <= 2 * eps * np.abs(values_theirs))
    # Each term at its largest over the detector, against the largest value.
    scale = np.abs(y).max()
    terms = np.abs(ours - theirs) * np.array([1.0, count, count ** 2, count ** 3])
    ok = code == 0 and values_ok and np.all(terms <= 16 * eps * scale)
    print("%s set-up %s: ours %s numpy %s" % ("ok" if ok else "MISMATCH", setup, ours, theirs))
    failures += not ok

rng = np.random.default_rng(20261214)
cubics = []
while len(cubics) < 300:
    n = int(rng.integers(16, 3000))
    c = np.array([rng.uniform(-1000, 1000), rng.normal(0, 1), rng.normal(0, 1) / n, rng.normal(0, 1) / n ** 2],
                 dtype=np.float32)
    p = np.polynomial.Polynomial(c.astype(np.float64))
    k = np.arange(0, n + 1, dtype=np.float64)
    steps = np.diff(p(k))
    # Leave out cubics whose steps come near 0: the verdict there rests on
    # rounding, not on the shape.
    if np.min(np.abs(steps)) < 1e-6 * np.max(np.abs(steps)) + 1e-9:
        continue
    end = p(n + 1.0) - p(0.0)
    expected = 0 if np.all((steps > 0) == (end > 0)) else 11
    cubics.append((n, c, expected))
answers = ask(["T %d %r %r %r %r" % (n, float(c[0]), float(c[1]), float(c[2]), float(c[3])) for n, c, _ in cubics])
verdicts = [0, 0]
for (n, c, expected), answer in zip(cubics, answers):
    verdicts[expected == 11] += 1
    if int(answer[0]) != expected:
        print("MISMATCH cubic %s over %d: ours %s numpy %d" % (c, n, answer[0], expected))
        failures += 1
print("random cubics: %d monotonic, %d turning back" % tuple(verdicts))
if verdicts[0] == 0 or verdicts[1] == 0:
    print("the random cubics must include both verdicts")
    failures += 1
sys.exit(1 if failures else 0)
