#!/usr/bin/env python3
"""Big-number cases with answers from Python's integers.

Usage: bignum_oracle.py SEED
Prints one case a line: OP A B M EXPECTED, numbers in hex ("-" where an
operand is absent, "none" where the operation returns no number).  For
"extract", A is the big-endian byte string; for "insert", B is the length and
EXPECTED the bytes written.
"""
import random
import sys

MAX_DIGITS = 129


def rnd(rng, digits):
    if digits == 0:
        return 0
    top = rng.randrange(1, 1 << 32)
    return (top << (32 * (digits - 1))) | rng.getrandbits(32 * (digits - 1))


def used(x):
    return (x.bit_length() + 31) // 32


def h(x):
    return format(x, "x")


def main():
    rng = random.Random(int(sys.argv[1]))
    out = []
    add = out.append
    for _ in range(60):
        a, b = rnd(rng, rng.randint(0, 70)), rnd(rng, rng.randint(0, 70))
        add(f"add {h(a)} {h(b)} - {h(a + b)}")
    add(f"add {h((1 << 4096) - 1)} 1 - {h(1 << 4096)}")         # 128 digits: the sum fits
    add(f"add {h((1 << 4128) - 1)} 1 - none")                   # a 129-digit operand
    for _ in range(60):
        a, b = rnd(rng, rng.randint(0, 70)), rnd(rng, rng.randint(0, 70))
        if a < b and rng.random() < 0.7:
            a, b = b, a
        add(f"sub {h(a)} {h(b)} - {h(a - b) if a >= b else 'none'}")
    add(f"sub {h(1 << 64)} 1 - {h((1 << 64) - 1)}")             # borrow across digits
    for _ in range(60):
        a, b = rnd(rng, rng.randint(0, 64)), rnd(rng, rng.randint(0, 64))
        fits = used(a) + used(b) + 1 <= MAX_DIGITS
        add(f"mul {h(a)} {h(b)} - {h(a * b) if fits else 'none'}")
    add(f"mul {h((1 << 2048) - 1)} {h((1 << 2048) - 1)} - {h(((1 << 2048) - 1) ** 2)}")
    add(f"mul {h(1 << 2048)} {h((1 << 2048) - 1)} - none")      # 65 + 64 + 1 digits
    for _ in range(80):
        m = rnd(rng, rng.randint(1, 64))
        if rng.random() < 0.3:
            m |= 1 << (32 * used(m) - 1)                          # top bit set: shift 0
        x = rnd(rng, rng.randint(0, 128))
        add(f"mod {h(x)} - {h(m)} {h(x % m)}")
    for digits in (1, 2, 64):
        m = rnd(rng, digits)
        add(f"mod {h(m * rnd(rng, 40))} - {h(m)} 0")              # a multiple
    for _ in range(6):
        m = rnd(rng, rng.randint(1, 64))
        x = rnd(rng, MAX_DIGITS)                                   # fills its slot
        add(f"mod {h(x)} - {h(m)} {h(x % m)}")
    add("mod 5 - 0 none")
    for _ in range(40):
        m = rnd(rng, rng.randint(1, 64))
        b = rnd(rng, rng.randint(0, used(m)))
        e = rng.choice([1, 2, 3, 0x11, 65537, rng.getrandbits(32) | 1, rnd(rng, 2)])
        want = h(pow(b, e, m)) if e != 1 else h(b)
        add(f"exp {h(b)} {h(e)} {h(m)} {want}")
    add("exp 7 0 d none")
    for _ in range(30):
        n = rng.randint(0, 40)
        data = bytes(rng.getrandbits(8) for _ in range(n))
        add(f"extract {data.hex() or '-'} - - {h(int.from_bytes(data, 'big'))}")
        x = rnd(rng, rng.randint(0, 10))
        length = rng.randint(0, 48)
        add(f"insert {h(x)} {length} - {(x % (1 << (8 * length))).to_bytes(length, 'big').hex() or '-'}")
    print("\n".join(out))


main()
