#!/usr/bin/env python3
"""Writes the recipe reader's seed corpus (tests/fuzz/recipe_seeds/): small
PNG files drawn by zentrovia-render, the same taken apart and put together
in ways that the reader must refuse or tolerate, and bare recipe texts.

    tests/fuzz/make_recipe_seeds.py build/tools/zentrovia-render
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "recipe_seeds")


def chunks(png):
    at, out = 8, []
    while at + 12 <= len(png):
        (length,) = struct.unpack(">I", png[at:at + 4])
        out.append((png[at + 4:at + 8], png[at + 8:at + 8 + length]))
        at += 12 + length
    return out


def join(parts):
    png = b"\x89PNG\r\n\x1a\n"
    for kind, data in parts:
        png += struct.pack(">I", len(data)) + kind + data
        png += struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return png


def itxt(text, keyword=b"zentrovia", compressed=False):
    body = zlib.compress(text) if compressed else text
    return (b"iTXt", keyword + b"\0" + (b"\1\0" if compressed else b"\0\0") + b"\0\0" + body)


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

        seeds["mandelbrot-1x1.png"] = draw("m.png", "mandelbrot", "--size", "1x1")
        seeds["julia-odd-texts.png"] = draw(
            "j.png", "julia", "P=a=b", "Q=line\nbreak\r\\", "N=\u00e9\U0001d7cf", "Jaddered=",
            "--size", "2x2")
        seeds["dragon-rgba.png"] = draw("d.png", "dragon", "--size", "3x1", "--rgba")
        seeds["julia-bands.png"] = draw("b.png", "julia", "--size", "5x700")

    base = chunks(seeds["mandelbrot-1x1.png"])
    recipe = next(d for k, d in base if k == b"iTXt").split(b"\0", 5)[-1]
    no_recipe = [c for c in base if c[0] != b"iTXt"]
    idat = next(i for i, c in enumerate(no_recipe) if c[0] == b"IDAT")
    seeds["no-recipe.png"] = join(no_recipe)
    seeds["two-recipes.png"] = join(no_recipe[:idat] + [itxt(recipe), itxt(recipe)] + no_recipe[idat:])
    seeds["compressed-recipe.png"] = join(no_recipe[:idat] + [itxt(recipe, compressed=True)] + no_recipe[idat:])
    seeds["recipe-as-text.png"] = join(no_recipe[:idat] + [(b"tEXt", b"zentrovia\0" + recipe)] + no_recipe[idat:])
    seeds["recipe-after-data.png"] = join(no_recipe[:-1] + [itxt(recipe)] + no_recipe[-1:])
    seeds["other-chunks.png"] = join(
        no_recipe[:1] + [(b"gAMA", struct.pack(">I", 45455)), (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
                         (b"zTXt", b"Comment\0\0" + zlib.compress(b"drawn elsewhere")), itxt(recipe),
                         (b"prVt", b"private")] + no_recipe[1:])
    seeds["unknown-page.png"] = join(no_recipe[:idat] + [itxt(recipe.replace(b"mandelbrot", b"circle"))] + no_recipe[idat:])
    seeds["bad-size.png"] = join(no_recipe[:idat] + [itxt(recipe.replace(b"size=1x1", b"size=70000x0"))] + no_recipe[idat:])
    garbage = (b"iTXt", b"zentrovia\0\1\0\0\0" + b"\x5a" * 64)
    seeds["second-recipe-garbage.png"] = join(no_recipe[:idat] + [itxt(recipe), garbage] + no_recipe[idat:])
    seeds["recipe-bomb.png"] = join(no_recipe[:idat] + [itxt(b"\0" * (4 << 20), compressed=True)] + no_recipe[idat:])
    seeds["recipe-after-many-texts.png"] = join(
        no_recipe[:idat] + [(b"tEXt", b"Comment\0x")] * 1000 + [itxt(recipe)] + no_recipe[idat:])
    seeds["recipe-with-nul.png"] = join(no_recipe[:idat] + [itxt(recipe.replace(b"\n", b"\0\n", 1))] + no_recipe[idat:])
    seeds["trailing-data.png"] = seeds["mandelbrot-1x1.png"] + b"\0"
    seeds["critical-after-data.png"] = join(base[:-1] + [(b"ABCD", b"x")] + base[-1:])
    seeds["truncated.png"] = seeds["julia-odd-texts.png"][: len(seeds["julia-odd-texts.png"]) // 2]
    seeds["recipe.txt"] = recipe
    seeds["recipe-escapes.txt"] = b"version=0.1\npage=julia\nP=\\n\\r\\\\=\nQ=\xc3\xa9\nN=1\nJaddered=1\nsize=65535x65535"
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {OUT}")


if __name__ == "__main__":
    main()
