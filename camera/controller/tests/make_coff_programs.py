#!/usr/bin/env python3
"""Writes controller program files in the big-endian COFF layout the card's
loader reads, from the format description alone, and the instructions a
correct upload sends for each of them.

Usage: make_coff_programs.py <folder>
Files written into the folder:
  full.out      a text section (flag 0x20), a data section (flag 0x40), and a
                section named "xtext" without the code flag, which is not sent
  nodata.out    a text section only
  codeless.out  a section named ".text" without the code flag: no code is
                sent (instruction 1 carries no words)
  cut.out       a text section whose size runs past the end of the file
  far.out       a data section whose file offset lies past the end of the file
  short.out     a file that ends inside the optional header
  expected.txt  one line per instruction of a good upload, in hex:
                "<file> <code> <p1> <p2> <p3> <word> ...", the words as the
                card receives them: text words big-endian as stored, data
                words as the little-endian host reads them
"""
import os
import struct
import sys

FILE_HEADER = ">HHIIIHH"       # magic, sections, time, symbols at, symbols, optional size, flags
OPTIONAL_HEADER = ">HHIIIIII"  # magic, version, text, data, bss, entry, text start, data start
SECTION = ">8sIIIIIIHHI"       # name, physical, virtual, size, offset, relocations, lines, counts, flags


def program(sections, entry=0x00809800, cut_optional=False):
    """sections: list of (name, address, flags, bytes, size override, offset override)."""
    head = 20 + 28 + 40 * len(sections)
    body = b""
    records = []
    for name, address, flags, data, size, offset in sections:
        at = head + len(body)
        body += data
        records.append(struct.pack(SECTION, name.encode(), address, address,
                                   len(data) if size is None else size,
                                   at if offset is None else offset, 0, 0, 0, 0, flags))
    text = next((s for s in sections if s[2] & 0x20), None)
    data = next((s for s in sections if s[2] & 0x40), None)
    file_header = struct.pack(FILE_HEADER, 0x0093, len(sections), 0x5F3E1A20, 0, 0, 28, 0x0107)
    optional = struct.pack(OPTIONAL_HEADER, 0x0108, 0x0060, len(text[3]) if text else 0,
                           len(data[3]) if data else 0, 0, entry,
                           text[1] if text else 0, data[1] if data else 0)
    if cut_optional:
        return file_header + optional[:10]
    return file_header + optional + b"".join(records) + body


def pattern(n, seed):
    return bytes((seed + 37 * i) & 0xFF for i in range(n))


def main():
    folder = sys.argv[1]
    text = pattern(64, 3)
    data = pattern(24, 101)
    other = pattern(16, 55)
    files = {
        "full.out": [(".text", 0x809800, 0x20, text, None, None),
                     ("xtext", 0x809000, 0x40, other, None, None),
                     (".data", 0x80A000, 0x40, data, None, None)],
        "nodata.out": [(".text", 0x809800, 0x20, text, None, None)],
        "codeless.out": [(".text", 0x809800, 0x00, text, None, None)],
        "cut.out": [(".text", 0x809800, 0x20, text, 4096, None)],
        "far.out": [(".text", 0x809800, 0x20, text, None, None),
                    (".data", 0x80A000, 0x40, data, None, 0x7FFFFFF0)],
    }
    entry = 0x00809800
    lines = []
    for name, sections in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(program(sections, entry))
    with open(os.path.join(folder, "short.out"), "wb") as f:
        f.write(program(files["nodata.out"], entry, cut_optional=True))

    def line(file, code, p1, p2, p3, words):
        return " ".join([file] + ["%x" % v for v in (code, p1, p2, p3)] + ["%x" % w for w in words])

    text_words = struct.unpack(">%dI" % (len(text) // 4), text)
    data_words = struct.unpack("<%dI" % (len(data) // 4), data)
    for name in ("full.out", "nodata.out"):
        lines.append(line(name, 1, len(text), 0x809800, entry, text_words))
    lines.append(line("full.out", 6, len(data), 0x80A000, 0, data_words))
    lines.append(line("codeless.out", 1, 0, 0, entry, []))
    with open(os.path.join(folder, "expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
