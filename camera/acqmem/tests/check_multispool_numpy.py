"""Reads a multi-file spool the way a user without the library would: the
index Header.dat, the data files it points into, and acquisitionmetadata.ini
with configparser, and compares every image with what was spooled."""
import configparser
import os
import shutil
import subprocess
import sys

import numpy


def read_index(path):
    """Pairs of (index, start, end) from the index file, in writing order."""
    entries = []
    with open(path, "r", encoding="ascii") as text:
        for line in text.read().split("\n"):
            if "*****" in line:
                break
            if "=" not in line:
                continue
            fields = line.split("=")
            index = int(fields[1].split()[0])
            offset = int(fields[2].split()[0])
            entries.append((index, offset))
    images = {}
    for start, end in zip(entries[0::2], entries[1::2]):
        assert start[0] == end[0], (start, end)
        images[start[0]] = (start[1], end[1] - start[1])
    return images


def check(tool, folder, bits, width, height, count, file_size, per_dir, emulator):
    stem = os.path.join(folder, "spool%d_%d" % (bits, os.getpid()))
    shutil.rmtree(stem, ignore_errors=True)
    subprocess.run(emulator + [tool, stem, str(bits), str(width), str(height), str(count), str(file_size),
                               str(per_dir)], check=True)
    ini = configparser.ConfigParser()
    with open(os.path.join(stem, "acquisitionmetadata.ini"), "rb") as raw:
        assert raw.read(3) == b"\xef\xbb\xbf", "the file must start with the UTF-8 signature"
    ini.read(os.path.join(stem, "acquisitionmetadata.ini"), encoding="utf-8-sig")
    assert ini.sections() == ["MultiImage", "Data", "Storage"], ini.sections()
    size = ini.getint("MultiImage", "FileSize")
    files_per_dir = ini.getint("MultiImage", "FilesPerDir")
    encoding = ini.get("Data", "PixelEncoding")
    dtype = {"Mono16": numpy.dtype("<u2"), "Mono32": numpy.dtype("<u4")}[encoding]
    assert (size, files_per_dir) == (file_size, per_dir)
    assert ini.getint("Data", "AOIWidth") == width and ini.getint("Data", "AOIHeight") == height
    assert ini.getint("Data", "AOIStride") == width * dtype.itemsize
    assert ini.getint("Data", "ImageSizeBytes") == width * height * dtype.itemsize
    assert ini.getboolean("Data", "ImageCompression") is False
    assert ini.get("Storage", "Layout") == "FractionalMultiImageMultiDir"

    expected = numpy.fromfile(stem + ".expected.raw", dtype=dtype).reshape(count, height, width)
    index = read_index(os.path.join(stem, "Header.dat"))
    assert sorted(index) == list(range(count)), sorted(index)
    for image in range(count):
        offset, length = index[image]
        number = offset // size
        path = os.path.join(stem, "SpoolDirectory%d" % (number // files_per_dir), "SpoolData%d.dat" % number)
        assert os.path.getsize(path) == size, path
        assert offset % size + length <= size
        pixels = numpy.fromfile(path, dtype=dtype, count=length // dtype.itemsize, offset=offset % size)
        assert numpy.array_equal(pixels.reshape(height, width), expected[image]), "image %d differs" % image
    shutil.rmtree(stem, ignore_errors=True)
    os.remove(stem + ".expected.raw")


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    emulator = sys.argv[3:]
    os.makedirs(folder, exist_ok=True)
    check(tool, folder, 16, 64, 48, 37, 20000, 3, emulator)
    check(tool, folder, 32, 33, 17, 25, 9000, 2, emulator)
    # Images of several of the writer's pieces, the second of each file at an
    # offset that is no whole number of pages.
    check(tool, folder, 16, 700, 300, 5, 1000000, 2, emulator)
    check(tool, folder, 32, 500, 301, 3, 1300000, 2, emulator)
    print("multi-file spool read back by numpy and configparser")


if __name__ == "__main__":
    main()
