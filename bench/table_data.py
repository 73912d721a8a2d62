"""Writes the benchmark's table: ROWS rows of six columns (K, D, D, E, J,
16A; 48 bytes a row) after an empty primary HDU, byte for byte.

usage: table_data.py FILE [ROWS]
"""
import sys

import numpy as np

BLOCK = 2880


def header(cards):
    data = b"".join(c.ljust(80).encode() for c in cards + ["END"])
    return data + b" " * (-len(data) % BLOCK)


def main(path, rows=10_000_000):
    rows = int(rows)
    layout = [("ID", ">i8", "K"), ("RA", ">f8", "D"), ("DEC", ">f8", "D"), ("FLUX", ">f4", "E"),
              ("FLAGS", ">i4", "J"), ("NAME", "S16", "16A")]
    cards = ["XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
             "NAXIS1  = %20d" % 48, "NAXIS2  = %20d" % rows, "PCOUNT  =                    0",
             "GCOUNT  =                    1", "TFIELDS =                    6", "EXTNAME = 'CATALOG'"]
    for n, (name, _, tform) in enumerate(layout, 1):
        cards += ["TTYPE%-3d= '%s'" % (n, name), "TFORM%-3d= '%s'" % (n, tform)]
    rng = np.random.default_rng(1)
    with open(path, "wb") as f:
        f.write(header(["SIMPLE  =                    T", "BITPIX  =                    8",
                        "NAXIS   =                    0", "EXTEND  =                    T"]))
        f.write(header(cards))
        step = 1_000_000
        for start in range(0, rows, step):
            n = min(step, rows - start)
            chunk = np.zeros(n, dtype=[(name, dtype) for name, dtype, _ in layout])
            chunk["ID"] = np.arange(start, start + n)
            chunk["RA"] = rng.uniform(0, 360, n)
            chunk["DEC"] = rng.uniform(-90, 90, n)
            chunk["FLUX"] = rng.standard_normal(n).astype(np.float32)
            chunk["FLAGS"] = rng.integers(0, 1 << 20, n)
            chunk["NAME"] = np.char.add(b"SRC", np.arange(start, start + n).astype("S12"))
            f.write(chunk.tobytes())
        f.write(b"\0" * (-(rows * 48) % BLOCK))


if __name__ == "__main__":
    main(*sys.argv[1:])
