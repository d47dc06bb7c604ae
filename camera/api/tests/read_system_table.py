#!/usr/bin/env python3
"""Reads the camera library's system table as another process sees it.

Usage: read_system_table.py KEY_PATH

Attaches the System V segment whose key ftok(KEY_PATH, 0) makes, read-only,
through the C library, and prints "count=N" and then each line of its text,
which must have the form "<pid>: <kind>: <device>" with kind U, P or T and a
carriage return and line feed after it. Exits with 1 when the segment is not
there or is not 488 bytes, 2 when a line breaks the form.
"""
import ctypes
import re
import struct
import sys

IPC_STAT = 2
SHM_RDONLY = 0o10000
TABLE_BYTES = 488


class ShmidDs(ctypes.Structure):
    # struct shmid_ds of x86-64 Linux: the permission record, then the size.
    _fields_ = [("perm", ctypes.c_byte * 48), ("segsz", ctypes.c_size_t), ("rest", ctypes.c_byte * 64)]


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
    libc.shmat.restype = ctypes.c_void_p
    libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    libc.shmdt.argtypes = [ctypes.c_void_p]
    key = libc.ftok(sys.argv[1].encode(), 0)
    segment = libc.shmget(key, 0, 0)
    if key == -1 or segment == -1:
        return 1
    status = ShmidDs()
    if libc.shmctl(segment, IPC_STAT, ctypes.byref(status)) != 0 or status.segsz != TABLE_BYTES:
        return 1
    address = libc.shmat(segment, None, SHM_RDONLY)
    raw = ctypes.string_at(address, TABLE_BYTES)
    libc.shmdt(ctypes.c_void_p(address))
    count = struct.unpack_from("<Q", raw, 0)[0]
    text = raw[8:].split(b"\0", 1)[0].decode("ascii")
    print("count=%d" % count)
    if text and not text.endswith("\r\n"):
        return 2
    for line in text.split("\r\n")[:-1] if text else []:
        if not re.fullmatch(r"\d+: [UPT]: -?\d+", line):
            return 2
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
