"""Writes the benchmark's images and headers, and a file of 100 HDUs, into a folder.

usage: make_data.py FOLDER [NAME...]   (the named images only, hdus_100 the file of 100 HDUs)
"""
import os
import sys

import numpy as np

BLOCK = 2880
# name: (FITS dtype, BITPIX, shape NAXIS1 first)
IMAGES = {
    "double_128": (">f8", -64, (4096, 4096)),
    "double_512": (">f8", -64, (8192, 8192)),
    "single_128": (">f4", -32, (8192, 4096)),
    "single_512": (">f4", -32, (16384, 8192)),
    "int16_128": (">i2", 16, (8192, 8192)),
    "int16_512": (">i2", 16, (16384, 16384)),
    "uint8_128": (">u1", 8, (16384, 8192)),
    "uint8_512": (">u1", 8, (32768, 16384)),
    "cube_512": (">i2", 16, (2048, 2048, 64)),
}
# Images whose header scales the same stored values as int16_128's: unsigned
# 16-bit values as cameras store them, and scaled values with a BLANK.
SCALED_IMAGES = {
    "uint16_128": (">i2", 16, (8192, 8192), ["BSCALE  = %20d" % 1, "BZERO   = %20d" % 32768]),
    "scaled16_128": (">i2", 16, (8192, 8192), ["BSCALE  = %20s" % "0.01", "BZERO   = %20d" % 100,
                                               "BLANK   = %20d" % -32768]),
}


def card(text):
    return text.ljust(80).encode("ascii")


def header(bitpix, shape, extra):
    cards = ["SIMPLE  =                    T", "BITPIX  = %20d" % bitpix, "NAXIS   = %20d" % len(shape)]
    cards += ["NAXIS%-3d= %20d" % (k + 1, n) for k, n in enumerate(shape)] + extra + ["END"]
    data = b"".join(card(c) for c in cards)
    return data + b" " * (-len(data) % BLOCK)


def write_image(path, dtype, bitpix, shape, extra=()):
    count = int(np.prod(shape))
    chunk = 1 << 22
    with open(path, "wb") as f:
        f.write(header(bitpix, shape, list(extra)))
        for start in range(0, count, chunk):
            n = min(chunk, count - start)
            f.write(((np.arange(start, start + n) % 1000) - 500).astype(dtype).tobytes())
        f.write(b"\0" * (-(count * np.dtype(dtype).itemsize) % BLOCK))


def write_header(path, cards):
    extra = ["KEY%05d = %20d / card %d" % (k, k, k) for k in range(cards)]
    with open(path, "wb") as f:
        f.write(header(8, (2, 2), extra) + b"\1" * 4 + b"\0" * (BLOCK - 4))


def write_hdus(path, count):
    """A primary HDU without data and count - 1 small image extensions."""
    with open(path, "wb") as f:
        f.write(header(8, (), ["EXTEND  =                    T"]))
        for k in range(1, count):
            cards = ["XTENSION= 'IMAGE   '", "BITPIX  = %20d" % 16, "NAXIS   = %20d" % 2,
                     "NAXIS1  = %20d" % 10, "NAXIS2  = %20d" % 10, "PCOUNT  = %20d" % 0,
                     "GCOUNT  = %20d" % 1, "EXTNAME = 'HDU%03d  '" % k, "END"]
            data = b"".join(card(c) for c in cards)
            f.write(data + b" " * (-len(data) % BLOCK))
            pixels = np.full(100, k, dtype=">i2").tobytes()
            f.write(pixels + b"\0" * (-len(pixels) % BLOCK))


def main(folder, *names):
    os.makedirs(folder, exist_ok=True)
    images = {name: (dtype, bitpix, shape, []) for name, (dtype, bitpix, shape) in IMAGES.items()}
    images.update(SCALED_IMAGES)
    for name, (dtype, bitpix, shape, extra) in images.items():
        path = os.path.join(folder, name + ".fits")
        if (not names or name in names) and not os.path.exists(path):
            write_image(path, dtype, bitpix, shape, extra)
    if not names:
        for cards in (10, 500, 5000):
            write_header(os.path.join(folder, "header_%d.fits" % cards), cards)
    if not names or "hdus_100" in names:
        write_hdus(os.path.join(folder, "hdus_100.fits"), 100)


if __name__ == "__main__":
    main(*sys.argv[1:])
