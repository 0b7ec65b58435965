#!/usr/bin/env python3
"""damage-code-table.py IN.upd OUT.upd: keeps the header of IN, replaces the
payload by a bit stream whose first code table is malformed (a count field
above the symbol count), and fixes the payload CRC so that the file passes
every check before decoding."""
import struct
import sys
import zlib

data = bytearray(open(sys.argv[1], "rb").read()[:84])
payload = struct.pack("<i", 100) + b"\xff" * 32
data += payload
struct.pack_into("<I", data, 80, zlib.crc32(payload) & 0xFFFFFFFF)
open(sys.argv[2], "wb").write(data)
