#!/usr/bin/env python3
"""Integrate-on-chip pulse train of the PCI gated head, computed from the rule
alone: the clock and minimum width of the FPGA version, the gate quantised to
25 ps steps and T0 to 16 ns, the dead time, the window the pulses fill, the
frequency limits, the period count and the pulse count.

Each input line: version t0_ns delay_ps width_ps readout_mode trigger
closing_s rows exposure_s frequency_hz pulses max_frequency_hz.
Each output line: status actual_frequency_hz actual_pulses period_count
(period_count is -1 when no pulse train is written)."""
import math
import sys


def trunc(x):
    return int(math.trunc(x))


def ioc(version, t0, d, w, readout_mode, trigger, closing, rows, exposure, f, pulses, fmax):
    tclk, wmin = (1e-6, 250.0) if version == 101 else (4e-6, 1000.0)
    t0, d, w = max(t0, 0.0), max(d, 0.0), max(w, wmin)
    d = trunc(d / 25 + 0.5) * 2.5e-11
    w = trunc(w / 25 + 0.5) * 2.5e-11
    t0 = trunc(t0 / 16 + 0.5) * 1.6e-8
    if readout_mode != 0:
        dead = closing
    elif trigger != 1:
        dead = rows * 1.6e-5
    else:
        dead = 0.0
    g = max(t0, d + w) + tclk
    e = exposure
    if g > e - dead:
        e = dead + g
    e -= dead
    flow, fhigh = 1 / e, 1 / g
    if flow > fhigh:
        fhigh = flow
    if flow > f:
        f = flow
    if fhigh > fmax:
        fhigh = fmax
    if f > fhigh:
        f = fhigh
    p = (trunc(1 / f / tclk + 0.01) - 1) % 2**32
    if p > 0x7FFFFF:
        p, f = 0x7FFFFF, (1 / tclk) / 0x7FFFFF
    elif p <= 1:
        p, f = 2, (1 / tclk) / 2
    nmax = trunc(e * f + 0.01)
    if pulses >= 2**31:
        pulses -= 2**32  # the request as the signed count it stood for
    n = nmax if pulses > nmax or pulses <= 0 else pulses
    if nmax <= 0:
        return 20090, f, 0, -1
    return 20002, f, n, p


for line in sys.stdin:
    if not line.strip():
        continue
    v = line.split()
    args = [int(v[0])] + [float(x) for x in v[1:4]] + [int(v[4]), int(v[5])] + [float(v[6]), float(v[7]),
            float(v[8]), float(v[9])] + [int(v[10]), float(v[11])]
    status, f, n, p = ioc(*args)
    print(status, repr(f), n, p)
