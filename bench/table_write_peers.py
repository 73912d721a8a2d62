"""The peers' writes of the benchmark's table, each the best of REPS runs
after one: astropy's writeto and fitsio's write of the whole table into a
new file, and fitsio's append of 1000 rows; each followed by an fsync of
the file, which neither does itself, so that every write reaches the disk
as tembra's do.

usage: table_write_peers.py FILE OUTPUT REPS
"""
import os
import sys
import time

import fitsio
import numpy as np
from astropy.io import fits


def synced(path):
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def best(reps, run, before=None):
    least = float("inf")
    for k in range(reps + 1):
        if before:
            before()
        start = time.perf_counter()
        run()
        if k > 0:
            least = min(least, time.perf_counter() - start)
    return least


def main(path, output, reps):
    reps = int(reps)
    data = fitsio.read(path, ext=1)
    columns = {name: np.ascontiguousarray(data[name], dtype=data[name].dtype.newbyteorder("=")) for name in data.dtype.names}
    table = fits.BinTableHDU.from_columns(fits.FITS_rec.from_columns(fits.ColDefs(fits.getdata(path, 1).columns)))

    def remove():
        if os.path.exists(output):
            os.remove(output)

    def astropy_write():
        fits.HDUList([fits.PrimaryHDU(), table]).writeto(output)
        synced(output)

    def fitsio_write():
        fitsio.write(output, columns, clobber=True)
        synced(output)

    print("%-34s %8.3f s" % ("astropy writeto", best(reps, astropy_write, remove)))
    print("%-34s %8.3f s" % ("fitsio write", best(reps, fitsio_write, remove)))
    rows = np.zeros(1000, dtype=data.dtype)

    def fitsio_append():
        with fitsio.FITS(output, "rw") as f:
            f[1].append(rows)
        synced(output)

    print("%-34s %8.3f s" % ("fitsio append of 1000 rows", best(reps, fitsio_append)))
    remove()


if __name__ == "__main__":
    main(*sys.argv[1:])
