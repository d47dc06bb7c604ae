"""The head data store's bank image, read and written from its layout alone.

expand IMAGE EXPECTED: for each pattern-file field of the bank image print
"name size same" when its record expands (zlib) to the content of EXPECTED,
else "name size hex-of-content".
write IMAGE CONTENT: write a formatted bank holding "from_python.pat" (the
content of CONTENT) and "empty_name_pad" ("short\\n") as compressed records.
"""
import struct
import sys
import zlib

CAPACITY = 4 * 65536


def fields(image):
    major, minor = struct.unpack_from("<HH", image, 0)
    assert (major, minor) == (1, 1), (major, minor)
    at = 4
    while True:
        kind, ident, size = struct.unpack_from("<HHI", image, at)
        if kind == 0:
            return
        yield kind, ident, image[at + 8:at + 8 + size]
        at += 8 + size


def record(content):
    return struct.pack("<HHI", 0x5A4C, 1, len(content)) + zlib.compress(content)


def main():
    mode, image_path, other = sys.argv[1:4]
    if mode == "expand":
        image = open(image_path, "rb").read()
        expected = open(other, "rb").read()
        for kind, ident, data in fields(image):
            assert (kind, ident) == (1, 1)
            name = data[:32].rstrip(b"\0").decode()
            magic, version, size = struct.unpack_from("<HHI", data, 32)
            assert (magic, version) == (0x5A4C, 1)
            content = zlib.decompress(data[40:])
            assert len(content) == size
            print(name, size, "same" if content == expected else content.hex())
    else:
        image = bytearray(b"\xff" * CAPACITY)
        struct.pack_into("<HH", image, 0, 1, 1)
        at = 4
        for name, content in ((b"from_python.pat", open(other, "rb").read()), (b"empty_name_pad", b"short\n")):
            data = name.ljust(32, b"\0") + record(content)
            struct.pack_into("<HHI", image, at, 1, 1, len(data))
            image[at + 8:at + 8 + len(data)] = data
            at += 8 + len(data)
        struct.pack_into("<H", image, at, 0)
        open(image_path, "wb").write(image)


if __name__ == "__main__":
    main()
