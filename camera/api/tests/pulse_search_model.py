#!/usr/bin/env python3
"""The light-pulse search of the PCI gated camera, written from its rule, with
the test card's brightness: a scan's largest value is 2000 plus the overlap
(in time units, whole part) of the gate [delay, delay + width] with the pulse
[D0, D0 + W0] while the MCP gain is at least G0 and the two overlap, else the
baseline 1000. With a step S, the card sees the gate as a delay generator
holding its delay and its end in whole steps of S.

Usage: pulse_search_model.py width resolution D0 W0 G0 [S]
Prints one JSON object: the gate of every measurement in order, the gains
sent, the status code and the reported delay and width."""
import json
import math
import sys


def brightness(delay, width, pulse_delay, pulse_width, gain, least_gain, step):
    end = delay + width
    if step:
        delay, end = math.floor(delay / step) * step, math.floor(end / step) * step
    overlap = min(end, pulse_delay + pulse_width) - max(delay, pulse_delay)
    if gain >= least_gain and overlap > 0:
        return 2000 + math.floor(overlap)
    return 1000


def search(width, resolution, pulse_delay, pulse_width, least_gain, step=0.0):
    gates, gains = [], []
    gain = 0
    gains.append(gain)

    def measure(d, w):
        gates.append([d, w])
        return brightness(d, w, pulse_delay, pulse_width, gain, least_gain, step)

    w, p, steps = width, 0.0, 0
    while w > resolution:
        h = w / 2
        s = p
        m1 = measure(s, h)
        m2 = measure(s + h, w - h)
        if m1 <= 1999 and m2 <= 1999:
            if gain <= 224:
                gain += 25
                gains.append(gain)
                continue
            if steps == 0:
                return {"gates": gates, "gains": gains, "code": 20067, "delay": resolution, "width": w}
            break
        if m2 > m1:
            p = math.trunc(s + h)
            w = w - h
        else:
            p = math.trunc(s)
            w = h
        steps += 1
    if resolution > w:
        w = resolution
    best, best_delay, best_width = 0, p, math.trunc(w)
    d = p
    while d < p + w:
        v = measure(d, w)
        if v > best:
            best, best_delay, best_width = v, math.trunc(d), math.trunc(w)
        d += 1000
    return {"gates": gates, "gains": gains, "code": 20002,
            "delay": best_delay - 64000 if best_delay >= 64000 else 0, "width": best_width}


if __name__ == "__main__":
    a = [float(x) for x in sys.argv[1:7]]
    print(json.dumps(search(*a)))
