#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the decoder fuzzer's seed corpus into fuzz/corpus/.

Each seed is: one byte c (the number of chunk-size bytes), c chunk sizes
(each chunk is value + 1 bytes long), then the received stream.
Run again after changing a seed; the files are rewritten from scratch.
"""
from pathlib import Path

START, MARKER, END = 0xF1, 0x59, 0xF2
DEVICE = 0x01


def frame(code, payload=b"", device=DEVICE):
    body = bytes([MARKER, device, code]) + bytes(payload)
    return bytes([START]) + body + bytes([sum(body) % 256 & 0x7F, END])


def seed(stream, chunk_sizes=()):
    return bytes([len(chunk_sizes)] + [n - 1 for n in chunk_sizes]) + stream


def ident(device):
    payload = bytearray(24)
    payload[:8] = b"SCH-CTRL"
    payload[20:24] = bytes([2, 0, 0, 1])
    return frame(0x40, payload, device)


def entry(k, fill):
    return frame(ord("J"), bytes([k]) + bytes([fill]) * 64)


def report(data):
    return frame(ord("O"), bytes([len(data)]) + bytes(data))


ident_frame = ident(0x07)
status = frame(ord("L"), b"\x01\x02\x03\x04\x05")
bad_checksum = bytearray(entry(6, 0x11))
bad_checksum[-2] ^= 0x01
bad_end = bytearray(frame(ord("G"), b"\x18\x05\x11\x06\x0d\x38\x3a"))
bad_end[-1] = 0x00

SEEDS = {
    "ident": seed(ident_frame),
    "entry_j": seed(entry(5, 0xA5)),
    "entry_j_bytewise": seed(entry(40, 0x3C), [1]),
    "entry_j_out_of_range": seed(entry(0, 0x00) + entry(41, 0xFF)),
    "report_o_m0": seed(report(b"")),
    "report_o_m3": seed(report(b"\x41\x42\x0d")),
    "device_p": seed(ident_frame + frame(ord("P"), device=0x09)),
    "status_k": seed(frame(ord("K"))),
    "clock_g": seed(frame(ord("G"), b"\x18\x05\x11\x06\x0d\x38\x3a")),
    "clock_f_run_a": seed(frame(ord("F"), bytes(7)) + frame(ord("A"), bytes(9))),
    # the skip-two-then-accept example, then a status reply split 3 / 7
    "garbage_k": seed(bytes([0x00, 0xF1, 0xF1, 0x59, 0x01, 0x4B, 0x25, 0xF2]) + status,
                      [3, 7]),
    "garbage_bad_frames": seed(bytes(bad_checksum) + bytes(bad_end) + frame(ord("H"), b"\x00")),
    # two whole frames and the first half of a third
    "split_tail": seed(frame(ord("K")) + report(b"\xf1\x59") + entry(2, 0x22)[:30], [5, 11, 2]),
    "start_bytes_only": seed(bytes([0xF1] * 5 + [0x59, 0xF1, 0x59, 0x00])),
}


def main():
    corpus = Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for old in corpus.glob("*.bin"):
        old.unlink()
    for name, data in SEEDS.items():
        (corpus / f"{name}.bin").write_bytes(data)
    print(f"wrote {len(SEEDS)} seeds to {corpus}")


if __name__ == "__main__":
    main()
