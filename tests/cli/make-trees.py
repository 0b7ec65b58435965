#!/usr/bin/env python3
"""make-trees.py OLD NEW SEED: two folder trees that differ in every way an
update file can express: changed (grown, shrunk, edited), added, removed,
unchanged, empty and binary files, files over 2 MiB and over 4 MiB, nested
folders."""
import os
import random
import sys

old, new, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
r = random.Random(seed)


def rnd(n):
    return r.randbytes(n)


def text(lines):
    return "".join(f"line {i}: {r.choice(['alpha', 'beta', 'gamma', 'delta'])} {i * 7}\n" for i in range(lines)).encode()


def edit(data, count):
    d = bytearray(data)
    for _ in range(count):
        p = r.randrange(max(1, len(d)))
        kind = r.randrange(3)
        n = r.randrange(1, 64)
        if kind == 0:
            d[p:p] = rnd(n)
        elif kind == 1:
            del d[p:p + n]
        else:
            d[p:p + n] = rnd(n)
    return bytes(d)


files_old, files_new = {}, {}
big = rnd(4 * 1024 * 1024 + 12345)
mid = rnd(2 * 1024 * 1024 + 77)
files_old["big.bin"], files_new["big.bin"] = big, edit(big, 40)
files_old["sub/mid.bin"], files_new["sub/mid.bin"] = mid, edit(mid, 10) + rnd(3000)
t = text(2000)
files_old["sub/deeper/notes.txt"], files_new["sub/deeper/notes.txt"] = t, edit(t, 5)
files_old["grows.txt"], files_new["grows.txt"] = text(10), text(10) + text(300)
files_old["shrinks.bin"], files_new["shrinks.bin"] = rnd(50000), b""
files_old["shrinks.bin"], files_new["shrinks.bin"] = files_old["shrinks.bin"], files_old["shrinks.bin"][:1000]
files_old["same.txt"] = files_new["same.txt"] = text(50)
files_old["empty.txt"] = files_new["empty.txt"] = b""
files_old["becomes-empty.txt"], files_new["becomes-empty.txt"] = text(5), b""
files_old["removed.dat"] = rnd(700)
files_old["sub/removed-too.txt"] = text(3)
files_new["added.bin"] = rnd(9000)
files_new["sub/deeper/added-empty"] = b""
files_new["sub/added-big.bin"] = rnd(3 * 1024 * 1024)

for root, files in ((old, files_old), (new, files_new)):
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
