#!/usr/bin/env python3
"""Writes the frame check's seed corpus (tests/fuzz/frame_seeds/): small
frames drawn by zentrovia-render, their rows deflated again by zlib in other
ways (stored, fixed and dynamic codes, a small window, many IDAT chunks),
headers of other depths and colour types, and frames that must be refused
although their checksums are right (a row short, a filter type of 5, bytes
after the Adler-32).

    tests/fuzz/make_frame_seeds.py build/tools/zentrovia-render
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from make_recipe_seeds import chunks, join

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "frame_seeds")


def with_image(png, data, ihdr=None, split=None):
    """The frame with its IDAT chunks replaced by `data` (in chunks of
    `split` bytes, if given) and, if given, another IHDR."""
    parts = chunks(png)
    head = [(k, ihdr if k == b"IHDR" and ihdr else d) for k, d in parts if k not in (b"IDAT", b"IEND")]
    step = split or max(len(data), 1)
    idat = [(b"IDAT", data[at:at + step]) for at in range(0, len(data), step)] or [(b"IDAT", b"")]
    return join(head + idat + [(b"IEND", b"")])


def raw_rows(png):
    return zlib.decompress(b"".join(d for k, d in chunks(png) if k == b"IDAT"))


def ihdr_of(width, height, depth, colour):
    return struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)


def deflate(data, level=9, wbits=15, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    return c.compress(data) + c.flush()


def main():
    renderer = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    with tempfile.TemporaryDirectory() as scratch:
        def draw(name, *args):
            path = os.path.join(scratch, name)
            subprocess.run([renderer, *args, "--out", path], check=True)
            with open(path, "rb") as f:
                return f.read()

        seeds["mandelbrot-3x2.png"] = draw("m.png", "mandelbrot", "--size", "3x2")
        seeds["julia-4x3-rgba.png"] = draw("j.png", "julia", "--size", "4x3", "--rgba")
        seeds["dragon-5x40-bands.png"] = draw("d.png", "dragon", "--size", "5x40")
        base = draw("b.png", "mandelbrot", "--size", "6x5")
    rows = raw_rows(base)  # 5 rows of 1 + 18 bytes
    seeds["mandelbrot-6x5.png"] = base
    seeds["stored-in-small-chunks.png"] = with_image(base, zlib.compress(rows, 0), split=7)
    seeds["fixed-codes.png"] = with_image(base, deflate(rows, strategy=zlib.Z_FIXED))
    seeds["small-window.png"] = with_image(base, deflate(rows, wbits=9))
    every_filter = bytearray(rows)
    for r in range(5):
        every_filter[r * 19] = r  # filter types 0 to 4
    seeds["every-filter-type.png"] = with_image(base, deflate(bytes(every_filter)))
    seeds["empty-idat-chunks.png"] = join(
        [c for c in chunks(base) if c[0] not in (b"IDAT", b"IEND")]
        + [(b"IDAT", b""), (b"IDAT", zlib.compress(rows)), (b"IDAT", b""), (b"IEND", b"")])
    seeds["rgb-16-bit.png"] = with_image(base, deflate(bytes(5 * (1 + 6 * 6))), ihdr=ihdr_of(6, 5, 16, 2))
    seeds["grey-2-bit.png"] = with_image(base, deflate(b"\x01\x1b\x40" * 5), ihdr=ihdr_of(6, 5, 2, 0))
    # Refused, their checksums right.
    seeds["a-row-short.png"] = with_image(base, zlib.compress(rows[:-19]))
    seeds["a-byte-long.png"] = with_image(base, zlib.compress(rows + b"\0"))
    bad_filter = bytearray(rows)
    bad_filter[2 * 19] = 5
    seeds["filter-type-5.png"] = with_image(base, zlib.compress(bytes(bad_filter)))
    seeds["bytes-after-the-adler.png"] = with_image(base, zlib.compress(rows) + b"\0\0")
    seeds["no-final-block.png"] = with_image(
        base, b"\x78\x01" + deflate(rows, wbits=-15)[:-1] + struct.pack(">I", zlib.adler32(rows)))
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {OUT}")


if __name__ == "__main__":
    main()
