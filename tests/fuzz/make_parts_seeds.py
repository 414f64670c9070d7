#!/usr/bin/env python3
"""Writes the join's seed corpus (tests/fuzz/parts_seeds/): the part files of
small posters drawn by zentrovia-render with --part, each seed the parts of
one poster one after another (as tests/fuzz/parts_properties.h reads them):
in order, out of order, more parts than bands, and sets the join refuses (a
part missing or repeated, one of another recipe).

    tests/fuzz/make_parts_seeds.py build/tools/zentrovia-render
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "parts_seeds")


def main():
    renderer = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    with tempfile.TemporaryDirectory() as scratch:
        def draw(name, parts, *args):
            files = []
            for k in range(parts):
                path = os.path.join(scratch, f"{name}-{k}.zpt")
                subprocess.run([renderer, *args, "--part", f"{k}/{parts}", "--out", path, "--quiet"],
                               check=True)
                with open(path, "rb") as f:
                    files.append(f.read())
            return files

        one = draw("one", 1, "julia", "--size", "3x3")
        two = draw("two", 2, "mandelbrot", "--size", "8x8")
        rgba = draw("rgba", 3, "julia", "--size", "5x9", "--rgba")
        many = draw("many", 5, "dragon", "--size", "6x40")
        empty = draw("empty", 19, "mandelbrot", "--size", "2x19")
        other = draw("other", 2, "mandelbrot", "X0=-1.5", "--size", "8x8")
    seeds["one-part.zpt"] = b"".join(one)
    seeds["two-parts.zpt"] = b"".join(two)
    seeds["rgba-three-parts.zpt"] = b"".join(rgba)
    seeds["five-parts-reversed.zpt"] = b"".join(reversed(many))
    seeds["parts-without-rows.zpt"] = b"".join(empty)
    seeds["a-part-missing.zpt"] = rgba[0] + rgba[2]
    seeds["a-part-again.zpt"] = two[0] + two[1] + two[1]
    seeds["a-part-of-another-recipe.zpt"] = two[0] + other[1]
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {OUT}")


if __name__ == "__main__":
    main()
