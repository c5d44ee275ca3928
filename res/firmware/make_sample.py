#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes sample.bin, a firmware file for trying the upload on the simulator.

The file is 16 blocks of 256 bytes (two length bytes, high byte first, then
254 bytes of payload) and the end mark 0x59. Each payload starts with a line
that names its block, so a received image can be checked by eye with a hex
dump, and is filled with a count that differs from block to block. The output
is the same on every run.

usage: make_sample.py [output]   default: sample.bin beside this script
"""
import os
import sys

BLOCKS = 16
PAYLOAD = 254
END_MARK = 0x59


def block(index):
    payload = bytearray(b"SCHEDUTIL SAMPLE FIRMWARE block %02d of %02d\n" % (index + 1, BLOCKS))
    payload += bytes((index + i) & 0xFF for i in range(PAYLOAD - len(payload)))
    assert len(payload) == PAYLOAD
    return PAYLOAD.to_bytes(2, "big") + payload


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.bin")
    output = sys.argv[1] if len(sys.argv) == 2 else default
    image = b"".join(block(i) for i in range(BLOCKS)) + bytes([END_MARK])
    with open(output, "wb") as out:
        out.write(image)
    print("wrote %s: %d bytes, %d blocks" % (output, len(image), BLOCKS))


if __name__ == "__main__":
    main()
