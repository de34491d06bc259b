#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the known sequences of tests/rednoise/random_test.cpp.

An independent emulation of the ensemble's random numbers, written from their
description rather than from the C++ code: the uniform generator (xorshift
combined with Park-Miller by Schrage's method) on explicitly wrapped 32-bit
integers, and polar Box-Muller normal deviates. Every single-precision value is
rounded to float32 through struct.pack; each operation is done in double and
rounded once, which gives the float32 result for +, -, *, / and sqrt. The
logarithm is taken in double and rounded.

Usage: python3 scripts/random_golden.py  (paste the output over the table)
"""
import math
import struct


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def u32(v):
    return v & 0xFFFFFFFF


class Uniform:
    def __init__(self, idum):
        self.idum = idum
        self.ix = -1
        self.iy = -1
        self.am = 0.0

    def draw(self):
        if self.idum <= 0 or self.iy < 0:
            self.am = f32((1.0 - 2.0**-24) / 2.0**31)
            absidum = u32(-self.idum if self.idum < 0 else self.idum)
            self.iy = s32((absidum ^ 888889999) | 1)
            self.ix = s32(absidum ^ 777755555)
            self.idum = s32(absidum + 1)
        x = u32(self.ix)
        x ^= u32(x << 13)
        x ^= x >> 17
        x ^= u32(x << 5)
        self.ix = s32(x)
        k = int(self.iy / 127773)  # truncating division
        iy = s32(16807 * (self.iy - k * 127773) - 2836 * k)
        if iy < 0:
            iy = s32(iy + 2147483647)
        self.iy = iy
        odd = ((u32(self.ix) ^ u32(self.iy)) & 0x7FFFFFFF) | 1
        return f32(self.am * f32(odd))


class Normal:
    def __init__(self, idum):
        self.uni = Uniform(idum)
        self.stored = None

    def draw(self):
        if self.uni.idum < 0:
            self.stored = None
        if self.stored is not None:
            z, self.stored = self.stored, None
            return z
        while True:
            y1 = f32(2.0 * self.uni.draw() - 1.0)
            y2 = f32(2.0 * self.uni.draw() - 1.0)
            rsq = f32(f32(y1 * y1) + f32(y2 * y2))
            if rsq < 1.0 and rsq != 0.0:
                break
        lg = f32(math.log(rsq))
        fac = f32(math.sqrt(f32(f32(-2.0 * lg) / rsq)))
        self.stored = f32(y1 * fac)
        return f32(y2 * fac)


def literal(v):
    """Nine significant digits: enough to read back as the same float32."""
    text = "%.9g" % v
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def main():
    for seed in (0, -12345):
        uni = Uniform(seed)
        uniforms = [uni.draw() for _ in range(6)]
        nor = Normal(seed)
        normals = [nor.draw() for _ in range(6)]
        print("    {%d, %d," % (seed, uni.idum))
        print("     {%s}," % ", ".join(literal(v) for v in uniforms))
        print("     {%s}}," % ", ".join(literal(v) for v in normals))


if __name__ == "__main__":
    main()
