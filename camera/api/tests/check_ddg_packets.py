"""Recomputes each frame's gate from the step rule and compares it with the
packets the simulated delay generator received after each frame.

  check_ddg_packets.py PACKETS DELAY WIDTH DMODE DC1 DC2 WMODE WC1 WC2 FIRST

PACKETS holds one packet a line, the per-frame packets of frames FIRST,
FIRST + 1, ... in order: "AD <time>;IN ;AW <time>;IN ". DELAY and WIDTH are
the gate's picoseconds, (DMODE, DC1, DC2) and (WMODE, WC1, WC2) the delay
and width steps. Times are read back from the delay generator's notation (a
number with p, n, u, m or s)."""
import math
import re
import sys
from decimal import Decimal

INT64_MAX = 2**63 - 1
TEN_SECONDS = 10**13
UNITS = {"p": 1, "n": 10**3, "u": 10**6, "m": 10**9, "s": 10**12}


def increment(mode, c1, c2, frame):
    """The step's offset of a frame (frames from 1), summed in doubles term
    by term as the step rule states."""
    if mode == 100 or frame < 2:
        return 0
    total = 0.0
    for i in range(1, frame):
        if mode == 0:
            total += c1
        elif mode == 1:
            total += c1 * math.exp(i * c2)
        elif mode == 2:
            total += c1 * math.log(i * c2)
        elif mode == 3:
            total += c1 + i * c2
        if total > INT64_MAX:
            return INT64_MAX
    return int(total)


def picoseconds(text):
    match = re.fullmatch(r"(\d+(?:\.\d+)?)([pnums])", text)
    if not match:
        raise ValueError(f"not a time: {text!r}")
    value = Decimal(match.group(1)) * UNITS[match.group(2)]
    if value != int(value):
        raise ValueError(f"not whole picoseconds: {text!r}")
    return int(value)


def main():
    path = sys.argv[1]
    delay, width = int(sys.argv[2]), int(sys.argv[3])
    dmode, dc1, dc2 = int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
    wmode, wc1, wc2 = int(sys.argv[7]), float(sys.argv[8]), float(sys.argv[9])
    first = int(sys.argv[10])
    packets = [line.rstrip("\r\n") for line in open(path, encoding="ascii") if line.strip()]
    failed = 0
    for k, packet in enumerate(packets):
        frame = first + k
        match = re.fullmatch(r"AD ([^;]+);IN ;AW ([^;]+);IN ", packet)
        if not match:
            print(f"frame {frame}: unexpected packet {packet!r}")
            failed += 1
            continue
        want_delay = min(max(delay + increment(dmode, dc1, dc2, frame), 0), TEN_SECONDS)
        want_width = min(max(width + increment(wmode, wc1, wc2, frame), 0), TEN_SECONDS)
        got = (picoseconds(match.group(1)), picoseconds(match.group(2)))
        if got != (want_delay, want_width):
            print(f"frame {frame}: got {got}, expected {(want_delay, want_width)}")
            failed += 1
    print(f"frames read back: {len(packets)}, differing: {failed}")
    return 1 if failed or not packets else 0


if __name__ == "__main__":
    sys.exit(main())
