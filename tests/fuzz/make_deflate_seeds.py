#!/usr/bin/env python3
"""Writes the run coder's seed corpus (tests/fuzz/deflate_seeds/) in the
input layout of tests/fuzz/deflate_properties.h: bytes cut into pieces and
calls, and small patterns spread out to long data (blocks of 65535 symbols,
sampled codes, runs at the match lengths' limits).

    tests/fuzz/make_deflate_seeds.py
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "deflate_seeds")

SPREAD = 0x20
PIECE_END = 0x80


def plain(cuts, data):
    return bytes([len(cuts)]) + bytes(cuts) + data


def spread(length, way, cuts, pattern):
    value = length * 8 // 9
    assert value + value // 8 == length and value < 65536
    return (bytes([SPREAD | len(cuts), value >> 8, value & 0xFF, way])
            + bytes(cuts) + pattern)


def rows(length, seed):
    """Filtered rows as a picture gives them: flat stretches, noise between."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < length:
        stretch = rng.randrange(40)
        if rng.randrange(3) == 0:
            out += bytes([rng.randrange(4)]) * stretch
        else:
            out += bytes(rng.randrange(23) for _ in range(stretch))
    return bytes(out[:length])


def main():
    os.makedirs(OUT, exist_ok=True)
    noise = bytes(random.Random(1).randrange(256) for _ in range(251))
    seeds = {
        "empty": b"",
        "one-byte": plain([], b"\x07"),
        "text": plain([], b"zentrovia zentrovia aaaaaaaaaaaaaaaa zentrovia"),
        # Runs of 3, 258 and 259 after other bytes, cut inside the long one.
        "runs-at-the-limits": plain([40, 100 | PIECE_END, 200 - 140],
                                    b"\x01" + b"\x00" * 3 + b"\x02" + b"\x00" * 258 + b"\x03" + b"\x00" * 259),
        "empty-pieces-and-calls": plain([0, 0 | PIECE_END, 3, 0 | PIECE_END, 0 | PIECE_END], b"abcabcabcxxxxxxxx"),
        "one-byte-calls": plain([1] * 31, b"\x05\x05\x05\x05\x06\x06\x06\x06\x06\x07" * 4),
        "rows-in-pieces": plain([30, 20 | PIECE_END, 50, 10, 5 | PIECE_END, 7], rows(2000, 2)),
        # 251 bytes without repeats, over a block of 65535 literals.
        "noise-over-blocks": spread(72000, 0, [64 | PIECE_END, 1], noise),
        # Every fifth byte 0, noise between: sampled codes misjudge the block.
        "sampled-stride": spread(72000, 0x01, [], bytes(b if k % 5 else 0 for k, b in enumerate(noise[:250]))),
        # Each byte 16 times over: runs of 640 and 320, matches of 258 and a
        # rest, cut across calls.
        "long-runs": spread(36000, 0xF3, [5, 9, 13, 99 | PIECE_END], b"\x00" * 40 + b"\x01" + b"\x00" * 20 + b"\x02"),
        "rows-spread": spread(18000, 0x10, [32, 32 | PIECE_END, 32], rows(600, 3)),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {OUT}")


if __name__ == "__main__":
    main()
