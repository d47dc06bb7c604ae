"""Independent model of the EM gain calibration curves.

Reads one case a line: mode T Tfit c0 c1 c2 c3 c4 kind x, where kind R asks
for the register value of real gain x and kind E for the real gain of
register value x. Prints "result value" for each. The double-exponential
model is evaluated in single precision as the head's calibration is; the
cubic model is solved with numpy.roots.
"""
import math
import sys

import numpy as np

F = np.float32
LARGEST_EXPONENT = F(88.722839)


def nearest(x):
    """(int)(x + 0.5) of C; None outside the int range or for NaN."""
    v = x + 0.5
    if not math.isfinite(v) or v >= 2**31 or v <= -(2**31) - 1:
        return None
    return math.trunc(v)


def temperature(t):
    return F(20.0) if t == -999 else F(t)


def em_to_real(mode, t, tfit, c, g):
    t, tfit = temperature(t), F(tfit)
    if tfit >= 0:
        return -3, 0
    if mode == 1:
        shift = math.trunc(float(F(t - tfit) * c[4]))
        gp = F(g) - F(shift)
        e = c[3] * gp * gp * gp + c[2] * gp * gp + c[1] * gp + c[0]
        real = nearest(math.exp(float(F(e))))
    else:
        if c[0] <= 0:
            return -3, 0
        shift = math.trunc(float(F(t - tfit) * c[3]))
        d = F(F(g) - F(shift)) + c[2]
        if d == 0:
            return 0, 0
        x = F(c[1] / d)
        if not x < LARGEST_EXPONENT:
            return 0, 0
        y = F(np.exp(x) * c[0])
        if not y < LARGEST_EXPONENT:
            return 0, 0
        real = nearest(math.exp(float(y)))
    if real is None:
        real = 0
    return (1 if real > 0 else 0), real


def real_to_em(mode, t, tfit, c, gain):
    t, tfit = temperature(t), F(tfit)
    if tfit >= 0:
        return -3, 0
    if gain < 1:
        return -2, 0
    ln_gain = np.log(F(gain))
    if mode == 1:
        if c[3] <= 0:
            return -3, 0
        v = 0.0
        if gain > 1:
            roots = np.roots([float(c[3]), float(c[2]), float(c[1]), float(c[0]) - float(ln_gain)])
            real_roots = [r.real for r in roots if abs(r.imag) < 1e-6 * max(1.0, abs(r.real))]
            v = max(real_roots) + float(F(t - tfit) * c[4])
    else:
        if c[0] <= 0:
            return -3, 0
        v = F(0.0)
        if gain > 1:
            v = F(c[1] / np.log(F(ln_gain / c[0]))) - c[2] + F(t - tfit) * c[3]
        v = float(v)
    reg = nearest(v)
    if reg is None:
        return 0, 0
    return (1 if reg > 0 else 0), reg


def main():
    with np.errstate(all="ignore"):
        for line in open(sys.argv[1]):
            parts = line.split()
            if not parts:
                continue
            mode, t, tfit = int(parts[0]), int(parts[1]), int(parts[2])
            c = [F(v) for v in parts[3:8]]
            kind, x = parts[8], int(parts[9])
            result = em_to_real(mode, t, tfit, c, x) if kind == "E" else real_to_em(mode, t, tfit, c, x)
            print(result[0], result[1])


if __name__ == "__main__":
    main()
