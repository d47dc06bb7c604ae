"""Decodes a compressed multi-file spool from its files alone, with a decoder
written from the description of the compressed image format (blocks of 64
pixels, two little-endian header words, values packed most significant bit
first into little-endian 32-bit words), and compares every image with what was
spooled."""
import configparser
import os
import shutil
import subprocess
import sys

import numpy

from check_multispool_numpy import read_index


def decode(record, pixels, header_bytes, reference):
    """One image: a list of Python integers, before reduction to the width."""
    out = []
    pos = 0
    for start in range(0, pixels, 64):
        count = min(64, pixels - start)
        a = int.from_bytes(record[pos:pos + header_bytes], "little")
        b = int.from_bytes(record[pos + header_bytes:pos + 2 * header_bytes], "little")
        pos += 2 * header_bytes
        bits = a >> 1
        minimum = -b if a & 1 else b
        words = (bits * count + 31) // 32
        stream = 0
        for w in range(words):
            stream = (stream << 32) | int.from_bytes(record[pos + 4 * w:pos + 4 * w + 4], "little")
        pos += 4 * words
        total = 32 * words
        for k in range(count):
            value = (stream >> (total - bits * (k + 1))) & ((1 << bits) - 1) if bits else 0
            base = reference[start + k] if reference is not None else 0
            out.append(base + minimum + value)
    assert pos <= len(record), "the record is shorter than its blocks"
    return out


def check(tool, folder, bits, width, height, count, file_size, per_dir, emulator, mode="compressed"):
    stem = os.path.join(folder, "%s%d_%d" % (mode, bits, os.getpid()))
    shutil.rmtree(stem, ignore_errors=True)
    subprocess.run(emulator + [tool, stem, str(bits), str(width), str(height), str(count), str(file_size),
                               str(per_dir), mode], check=True)
    ini = configparser.ConfigParser()
    ini.read(os.path.join(stem, "acquisitionmetadata.ini"), encoding="utf-8-sig")
    assert ini.getboolean("Data", "ImageCompression") is True
    dtype = {"Mono16": numpy.dtype("<u2"), "Mono32": numpy.dtype("<u4")}[ini.get("Data", "PixelEncoding")]
    size = ini.getint("MultiImage", "FileSize")
    files_per_dir = ini.getint("MultiImage", "FilesPerDir")
    mask = (1 << (8 * dtype.itemsize)) - 1
    pixels = width * height

    expected = numpy.fromfile(stem + ".expected.raw", dtype=dtype).reshape(count, pixels)
    index = read_index(os.path.join(stem, "Header.dat"))
    if mode == "failing":
        # The failed writes are missing; the image after the failure that was
        # known in time is there, and so is the next image coded on its own.
        assert 11 not in index and 19 not in index, sorted(index)
        assert 12 in index and 24 in index, sorted(index)
    else:
        assert sorted(index) == [i for i in range(count) if i != 5], sorted(index)
    decoded = {}
    widest = 0
    for image in sorted(index):
        offset, length = index[image]
        number = offset // size
        path = os.path.join(stem, "SpoolDirectory%d" % (number // files_per_dir), "SpoolData%d.dat" % number)
        with open(path, "rb") as data:
            data.seek(offset % size)
            record = data.read(length)
        # Coded on its own at every eighth image and after a missed one.
        alone = image % 8 == 0 or (image - 1) not in decoded
        values = decode(record, pixels, dtype.itemsize, None if alone else decoded[image - 1])
        decoded[image] = [v & mask for v in values]
        widest = max(widest, record[0] >> 1 if dtype.itemsize == 2 else 0)
        assert numpy.array_equal(numpy.array(decoded[image], dtype=dtype), expected[image]), \
            "image %d differs" % image
    if dtype.itemsize == 2 and mode == "compressed":
        assert widest == 17, "no 17-bit block was exercised"
    shutil.rmtree(stem, ignore_errors=True)
    os.remove(stem + ".expected.raw")


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    emulator = sys.argv[3:]
    os.makedirs(folder, exist_ok=True)
    check(tool, folder, 16, 40, 30, 20, 8000, 2, emulator)
    check(tool, folder, 32, 33, 17, 19, 9000, 3, emulator)
    check(tool, folder, 16, 40, 30, 28, 8000, 2, emulator, "failing")
    print("compressed spool decoded by an independent reader")


if __name__ == "__main__":
    main()
