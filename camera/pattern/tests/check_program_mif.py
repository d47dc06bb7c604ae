#!/usr/bin/env python3
"""Independent check of the sequencer program texts and their memory
initialisation files.

The program texts are read the way the camera controller reads them: groups
of eight binary digits up to the first double blank, one byte each, ending at
the line whose leading integer is negative. The memory images are parsed as
memory initialisation files (WIDTH, DEPTH, radixes, CONTENT BEGIN, one
"address : bits;" per address, a "[first..last] : bits;" range, END;) and
every address must hold the value the text gives it.
"""
import os
import re
import subprocess
import sys
import tempfile


def text_words(path):
    words = []
    with open(path) as f:
        for number, line in enumerate(f):
            if int(line.split()[0]) < 0:
                return words
            data, _, comment = line.partition("  ")
            groups = data.split(" ")
            assert all(re.fullmatch("[01]{8}", g) for g in groups), line
            words.append([int(g, 2) for g in groups])
            fields = comment.split()
            assert int(fields[0], 16) == number, line
    raise AssertionError("no end line in " + path)


def read_mif(path):
    with open(path) as f:
        content = f.read()
    header = re.match(r"WIDTH=(\d+);\nDEPTH=(\d+);\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=BIN;\nCONTENT BEGIN\n", content)
    assert header, "bad header in " + path
    width, depth = int(header.group(1)), int(header.group(2))
    body = content[header.end():]
    assert body.endswith("END;"), "no END in " + path
    values = {}
    for line in body[:-4].splitlines():
        single = re.fullmatch(r"([0-9a-f]+) : ([01]+);", line)
        span = re.fullmatch(r"\[([0-9a-f]+)\.\.([0-9a-f]+)\] : ([01]+);", line)
        assert single or span, "bad line %r in %s" % (line, path)
        if single:
            first = last = int(single.group(1), 16)
            bits = single.group(2)
        else:
            first, last, bits = int(span.group(1), 16), int(span.group(2), 16), span.group(3)
        assert len(bits) == width, line
        for a in range(first, last + 1):
            assert a not in values, "address %x twice" % a
            values[a] = int(bits, 2)
    return width, depth, values


def check(directory, name, kind):
    words = text_words(os.path.join(directory, name + ".txt"))
    width, depth, values = read_mif(os.path.join(directory, name + ".mif"))
    expected_shape = {0: (48, 512), 1: (29, 128), 2: (27, 128)}[kind]
    assert (width, depth) == expected_shape, (name, width, depth)
    used = min(len(words), depth)
    for a in range(used):
        w = words[a]
        if kind == 0:
            value = int.from_bytes(bytes(w), "little")
        else:
            address, flags, low, high = w
            value = (flags << 24) | (address << 16) | (high << 8) | low
        assert values[a] == value & ((1 << width) - 1), (name, a, bin(values[a]), bin(value))
    # Every other address is filled with zeros, except a single last one.
    rest = set(range(used, depth)) - set(values)
    assert rest <= {depth - 1} and (used >= depth - 1 or not rest), (name, sorted(rest))
    for a in range(used, depth):
        assert values.get(a, 0) == 0
    return len(words)


def main():
    tool, parent = sys.argv[1], sys.argv[2]
    os.makedirs(parent, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=parent) as directory:
        subprocess.run([tool, directory], check=True)
        assert check(directory, "pattern", 0) == 10
        assert check(directory, "loop1", 1) == 3
        # Address 300: byte 0x2c with bit 0 of the flags set.
        assert text_words(os.path.join(directory, "loop1.txt"))[1] == [0x2c, 3, 0x34, 0x12]
        assert check(directory, "loop2", 2) == 127
    print("program texts and memory images agree")


if __name__ == "__main__":
    main()
