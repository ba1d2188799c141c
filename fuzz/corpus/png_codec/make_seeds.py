#!/usr/bin/env python3
"""Writes the seed PNGs of the png_codec fuzzer: small files of every colour type, a few with
tRNS, pHYs or Adam7 interlacing. Run from this folder: python3 make_seeds.py"""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def adam7_rows(width, height, pixel_bits, sample):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = b""
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, width, dx))
        if not xs:
            continue
        for y in range(y0, height, dy):
            out += b"\0" + pack([sample(x, y) for x in xs], pixel_bits)
    return out


def pack(values, pixel_bits):
    if pixel_bits >= 8:
        return b"".join(v.to_bytes(pixel_bits // 8, "big") for v in values)
    bits = "".join(format(v, "0%db" % pixel_bits) for v in values)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def png(name, width, height, depth, colour, pixel_bits, sample, extra=b"", interlace=0):
    if interlace:
        raw = adam7_rows(width, height, pixel_bits, sample)
    else:
        raw = b"".join(b"\0" + pack([sample(x, y) for x in range(width)], pixel_bits) for y in range(height))
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    data += extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(data)


plte4 = chunk(b"PLTE", bytes(range(12)))
png("gray1_adam7.png", 9, 5, 1, 0, 1, lambda x, y: (x + y) & 1, interlace=1)
png("gray16_trns.png", 4, 3, 16, 0, 16, lambda x, y: x * 4000 + y, chunk(b"tRNS", struct.pack(">H", 4001)))
png("graya8.png", 5, 2, 8, 4, 16, lambda x, y: (x * 50 << 8) | y * 100)
png("palette2_trns.png", 7, 3, 2, 3, 2, lambda x, y: (x + y) % 4, plte4 + chunk(b"tRNS", b"\x00\x80"))
png("palette8_phys.png", 6, 4, 8, 3, 8, lambda x, y: (x + y) % 4,
    plte4 + chunk(b"pHYs", struct.pack(">IIB", 5000, 5000, 1)))
png("rgb8_trns.png", 3, 3, 8, 2, 24, lambda x, y: (x * 80 << 16) | (y * 80 << 8) | 7,
    chunk(b"tRNS", struct.pack(">HHH", 80, 80, 7)))
png("rgba16_adam7.png", 10, 9, 16, 6, 64, lambda x, y: (x * 6000 << 48) | (y * 7000 << 32) | 0xFFFF, interlace=1)
