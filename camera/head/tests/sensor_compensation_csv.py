"""Sensor compensation files through Python's csv module.

check FILE: read a file the library wrote; print "rows N temperatures T,...
ports P" after checking every row's shape (six integers, eight coefficients
with six decimals).
write FILE: write a file with a comment, good rows and rows the library must
skip.
"""
import csv
import re
import sys

SIX = re.compile(r"^-?\d+\.\d{6}$")


def check(path):
    rows, temperatures, ports = 0, [], 0
    with open(path, newline="") as f:
        for row in csv.reader(f):
            if not row or row[0].startswith("/"):
                continue
            assert len(row) == 14, row
            t, a, b, s, g, q = (int(x) for x in row[:6])
            assert 0 <= a <= 1 and 0 <= b <= 2 and 0 <= s <= 3 and 0 <= g <= 2 and q >= 1, row
            assert all(SIX.match(x) for x in row[6:]), row
            if t not in temperatures:
                temperatures.append(t)
            ports = max(ports, q)
            rows += 1
    print("rows", rows, "temperatures", ",".join(str(t) for t in temperatures), "ports", ports)


def write(path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        f.write("// written by the peer\n")
        w.writerow([-75, 1, 2, 3, 1, 3] + ["%f" % (0.125 * n - 1.0) for n in range(8)])
        w.writerow([-75, 0, 0, 0, 0, 1, "3.5"] + ["0"] * 7)
        f.write("\n")
        w.writerow([-75, "x", 0, 0, 0, 1] + ["1"] * 8)          # not a number
        w.writerow([-75, 0, 0, 0, 0, 20] + ["1"] * 8)           # port above 16
        w.writerow([-75, 0, 0, 0, 0, 2] + ["1"] * 11)           # 17 fields
        w.writerow([-75, 0, 0, 0, 0, 2] + ["1"] * 7)            # 13 fields
        w.writerow([-75, 0, 0, 0, 0, 2] + ["1"] * 7 + ["1e"])   # bad float
        w.writerow([-75, 0, 3, 0, 0, 2] + ["1"] * 8)            # bits index 3


if __name__ == "__main__":
    {"check": check, "write": write}[sys.argv[1]](sys.argv[2])
