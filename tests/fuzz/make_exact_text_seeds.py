#!/usr/bin/env python3
"""Writes the exact text reading's seed corpus (tests/fuzz/exact_text_seeds/)
in the input layout of tests/fuzz/exact_text_properties.h: the grammar's
corners, the length limit (4096 and 4097 units), magnitudes at the range's
ends (10^+-100000), long fractions and decimal midpoints between doubles.

    tests/fuzz/make_exact_text_seeds.py
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "exact_text_seeds")

COMMON = "0123456789.eE+- "
RARE = ["\t", "\0", "a", ",", "\u00a0", "\u0660", "\uff10", "\u2212",
        "\ud835", "\u0130", "\u0139", "\u012e", "\u0165", "\u0145", "\u012d", "\u0120"]
REPEAT = 0xF0
RAW = 7


def unit(c):
    if c in COMMON:
        return bytes([COMMON.index(c)])
    return bytes([0xE0 + RARE.index(c)])


def encode(text):
    """Units of the two alphabets; a unit's run of more than four is the unit
    and repeats of it."""
    out = bytearray([0])
    i = 0
    while i < len(text):
        run = 1
        while i + run < len(text) and text[i + run] == text[i]:
            run += 1
        out += unit(text[i])
        rest = run - 1
        while rest > 3:
            n = min(rest, 4096)
            out += bytes([REPEAT | (n - 1) >> 8, (n - 1) & 0xFF])
            rest -= n
        out += unit(text[i]) * rest
        i += run
    return bytes(out)


def raw(text):
    """Any UTF-16 code units, lone surrogates too."""
    return bytes([RAW]) + text.encode("utf-16-le", "surrogatepass")


def digits(count, seed):
    rng = random.Random(seed)
    return "".join(rng.choice("0123456789") for _ in range(count))


def main():
    os.makedirs(OUT, exist_ok=True)
    # 1 + 2^-53, halfway between 1 and the next double, and 2^-1075, half
    # the least subnormal: exact decimals.
    half_ulp_of_one = "1." + str(5 ** 53).rjust(53, "0")
    half_least_subnormal = "0." + str(5 ** 1075).rjust(1075, "0")
    seeds = {
        "empty": encode(""),
        "blanks-only": encode("   "),
        "sign-only": encode("+"),
        "lone-point": encode("."),
        "signed-point": encode("-."),
        "exponent-without-mantissa": encode("e5"),
        "signed-exponent-without-mantissa": encode("-E-7"),
        "point-and-exponent": encode("+.e5"),
        "exponent-without-digits": encode("1e"),
        "exponent-sign-without-digits": encode("1.5e-"),
        "letter-e-only": encode("e"),
        "blanks-sign-fraction-exponent": encode("  +12.50e3"),
        "negative-zero": encode("-0.000"),
        "trailing-blank": encode("1 "),
        "two-signs": encode("+-1"),
        "two-points": encode("1..2"),
        "two-exponents": encode("1e5e5"),
        "comma": encode("1,5"),
        "tab-before": encode("\t1"),
        "no-break-space": encode("\u00a01"),
        "arabic-indic-zero": encode("\u0660"),
        "fullwidth-zero": encode("1\uff10"),
        "minus-sign-letter": encode("\u22121"),
        "low-byte-looks-like-a-digit": encode("1\u0130"),
        "low-byte-looks-like-e": encode("1\u01655"),
        "nul-inside": encode("1\0"),
        "raw-math-bold-one": raw("\ud835\udfcf"),
        "raw-lone-surrogate": raw("1\udc00"),
        "raw-digits": raw("-0.745464e-2"),
        "double-tie-even": encode("9007199254740993"),
        "double-half-ulp-of-one": encode(half_ulp_of_one),
        # Under 632 fraction digits: beyond them the window's double is cut off to 0.
        "double-just-over-half-ulp-of-one": encode(half_ulp_of_one + "0" * 500 + "1"),
        "double-just-under-half-ulp-of-one": encode(half_ulp_of_one[:-1] + "4" + "9" * 500),
        "double-least-normal": encode("2.2250738585072014e-308"),
        "double-subnormal": encode("2.2250738585072011e-308"),
        "double-half-least-subnormal": encode(half_least_subnormal),
        "double-just-over-half-least-subnormal": encode(half_least_subnormal + "1"),
        "double-least-subnormal-from-below": encode("3e-324"),
        "double-three-least-subnormals": encode("1.5e-323"),
        "double-largest-midpoint": encode("1.7976931348623158e308"),
        "double-beyond": encode("-1e309"),
        "fraction-700-digits": encode("0." + digits(700, 1)),
        "fraction-700-digits-scaled": encode("-" + digits(30, 2) + "." + digits(700, 3) + "e100"),
        "fraction-700-digits-tiny": encode(digits(30, 6) + "." + digits(700, 7) + "e-650"),
        "length-4096-integer": encode("1" + "0" * 4095),
        "length-4097-integer": encode("1" + "0" * 4096),
        "length-4096-fraction": encode("0." + "0" * 4093 + "1"),
        "length-4097-fraction": encode("0." + "0" * 4094 + "1"),
        "length-4096-blanks": encode(" " * 4095 + "7"),
        "length-4096-digits": encode("-." + digits(4094, 4)),
        "long-exponent": encode("1e" + "0" * 4000 + "5"),
        "magnitude-largest": encode("9.99e99999"),
        "magnitude-at-the-top": encode("1e100000"),
        "magnitude-at-the-top-by-digits": encode("100e99998"),
        "magnitude-smallest": encode("1e-100000"),
        "magnitude-smallest-by-fraction": encode("0.1e-99999"),
        "magnitude-below-the-bottom": encode("-9.99e-100001"),
        "magnitude-bottom-with-4000-digits": encode("0." + "0" * 49 + "1" + digits(3999, 5) + "e-99950"),
        "zero-with-huge-exponent": encode("0e999999999999999999999999"),
        "huge-exponent": encode("1e999999999999999999999999"),
        "huge-negative-exponent": encode("-1e-999999999999999999999"),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {OUT}")


if __name__ == "__main__":
    main()
