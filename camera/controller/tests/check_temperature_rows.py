#!/usr/bin/env python3
"""Recomputes the cooling conversions of each head family from their
definitions and compares them with what the controller produced.

Input: a JSON file {"rows": [{"family", "kind", "x", "y", ...}]}. Kinds:
degrees (sensor code -> degrees), dac (degrees -> set-point code), pellan_dac,
pellan_temp, setpoint (set point -> DAC code the head received). Float
arithmetic of the definitions is float32, the rest double. Prints "ok: N rows"
or one line per disagreement and exits 1.
"""
import json
import math
import sys

import numpy as np

f32 = np.float32


def trunc(x):
    return int(math.trunc(float(x)))


def pellan_dac(t):
    r = np.exp((f32(1.0) / (f32(273.0) + f32(t)) - f32(0.0033557047)) * f32(3950.0)) * f32(2200.0)
    return trunc(f32(255.0) * r / (f32(48000.0) + r) + f32(0.5)) & 0xFF


def pellan_temp(code):
    r0 = np.exp(f32(-3950.0) / f32(298.0)) * f32(2200.0)
    a = f32(code) * f32(120000.0)
    b = (f32(637.5) - f32(code) * f32(2.5)) * r0
    if a > 0 and b > 0:
        return float(f32(3950.0) / np.log(a / b) - f32(273.0))
    return -273.0


def degrees(row):
    fam, code, off = row["family"], row["x"], row["offset"]
    if fam == "notvacuum":
        if code >= 89:
            return -20.0
        if code == 0:
            return 119.19544
        return float(np.log(f32(code)) * f32(-30.97691) + f32(119.19544))
    if fam == "pellan24":
        return float(f32(pellan_temp(code & 0xFF)) + f32(off))
    if fam == "mirela":
        return off - (code - 46.0) / 1.357
    if fam in ("tovir", "generic", "generic6071"):
        return 26.54 + code * -0.649 + off
    if fam == "ostrel":
        return -(code - 153.56) / 3.4222
    if fam == "gatrix12":
        return float(f32(code) * f32(0.8058608) / f32(10.0) - f32(273.16))
    if fam == "gatrix":
        return off + (27.0 - code / 1.53)
    if fam == "falcor":
        value = f32(code) * f32(row["readSlope"]) + f32(row["readOffset"])
        return float("%3.*f" % (row["decimals"], float(value)))
    raise ValueError(fam)


def dac(row, t):
    fam = row["family"]
    top = (1 << row["width"]) - 1 if row["width"] > 0 else 0
    if fam.startswith("gatrix"):
        code = (f32(273.16) + f32(t)) * f32(10.0) / f32(0.8058608)
    elif fam == "falcor":
        code = (f32(t) - f32(row["writeOffset"])) / f32(row["writeSlope"])
    else:
        code = 0.0
    code = float(code)
    if math.isnan(code) or code < 0:
        return 0
    return top if code > top else trunc(code)


def setpoint(row):
    fam, sp, off = row["family"], row["x"], row["offset"]
    tp = sp - off
    below = f32((26.54 - tp) / 0.649)
    if fam == "gatrix12" or fam == "falcor":
        return dac(row, tp)
    if fam == "gatrix":
        return trunc((27.0 - tp) * 1.53) & 0xFF
    if fam == "notvacuum":
        return 239
    if fam == "pellan24":
        return pellan_dac(tp)
    if fam == "mirela":
        return trunc(tp * -1.357 + 46.0) & 0xFF
    if fam == "tovir":
        return trunc(float(below) + 3.5) & 0xFF
    if fam == "ostrel":
        return trunc(sp * -3.4222 + 153.56) & 0xFF
    if fam in ("generic", "generic6071"):
        k = 4
        if fam == "generic6071" and sp < -69:
            k = trunc(3.1 - (sp + 60) * 0.2)
        return (trunc(float(below) + 0.5) + k) & 0xFF
    raise ValueError(fam)


def main():
    rows = json.load(open(sys.argv[1]))["rows"]
    bad = 0
    for row in rows:
        kind = row["kind"]
        if kind == "degrees":
            want, exact = degrees(row), False
        elif kind == "dac":
            want, exact = dac(row, row["x"]), True
        elif kind == "pellan_dac":
            want, exact = pellan_dac(row["x"]), True
        elif kind == "pellan_temp":
            want, exact = pellan_temp(row["x"]), False
        elif kind == "setpoint":
            want, exact = setpoint(row), True
        else:
            raise ValueError(kind)
        got = row["y"]
        good = got == want if exact else abs(got - want) <= 1e-3 * max(1.0, abs(want))
        if not good:
            bad += 1
            print("mismatch: %s %s x=%r: ours %r, reference %r" % (row["family"], kind, row["x"], got, want))
    if bad:
        return 1
    print("ok: %d rows" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
