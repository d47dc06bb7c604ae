#!/usr/bin/env python3
"""Encodes instructions into the outgoing mailbox word stream of a PCI
controller card, from the wire format alone, and compares the result with the
stream the simulated card captured from the library.

Input (JSON): {"instructions": [{"code", "p1", "p2", "p3", "payload": hex}],
               "captured": [[box, word], ...]}
Wire format, per instruction: p3 to mailbox 4, p2 to 3, p1 to 2, the code to
1; then, when a payload is given (never for the block read, code 30), its
words through mailbox 1 followed by their 32-bit sum. Payload words are
little-endian 32-bit words of ceil(length / 4) (a short last word padded with
zeros); code 1 takes them big-endian (program words from the file); code 29
sends one byte per word. The length is p2 for codes 29, 32 and 34, else p1.
"""
import json
import struct
import sys


def encode(instruction):
    code, p1, p2, p3 = (instruction[k] for k in ("code", "p1", "p2", "p3"))
    stream = [(4, p3), (3, p2), (2, p1), (1, code)]
    payload = instruction.get("payload")
    if payload is None or code == 30:
        return stream
    data = bytes.fromhex(payload)
    length = p2 if code in (29, 32, 34) else p1
    data = data[:length]
    if code == 29:
        words = list(data)
    else:
        padded = data + b"\0" * (-len(data) % 4)
        order = ">" if code == 1 else "<"
        words = [struct.unpack(order + "I", padded[i:i + 4])[0] for i in range(0, len(padded), 4)]
    stream += [(1, w) for w in words]
    stream.append((1, sum(words) & 0xFFFFFFFF))
    return stream


def main():
    with open(sys.argv[1]) as f:
        record = json.load(f)
    expected = []
    for instruction in record["instructions"]:
        expected += encode(instruction)
    captured = [tuple(pair) for pair in record["captured"]]
    if captured != expected:
        for i, (want, got) in enumerate(zip(expected, captured)):
            if want != got:
                print(f"word {i}: expected {want}, captured {got}")
                break
        print(f"expected {len(expected)} words, captured {len(captured)}")
        return 1
    print(f"ok: {len(captured)} words")
    return 0


if __name__ == "__main__":
    sys.exit(main())
