"""The peers' reads of the benchmark's table, each the best of REPS runs
after one to warm the page cache: the whole table into native arrays, two
columns, and a range of a million rows.

usage: table_peers.py FILE REPS
"""
import sys
import time

import fitsio
import numpy as np
from astropy.io import fits
from astropy.table import Table

COLUMNS = ["RA", "FLUX"]
RANGE = slice(4_000_000, 5_000_000)


def native(array):
    return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))


def astropy_getdata(path, columns=None, rows=None):
    data = fits.getdata(path, 1)
    names = columns or data.names
    if rows is not None:
        data = data[rows]
    return {name: native(data[name]) for name in names}


def astropy_table(path, columns=None, rows=None):
    table = Table.read(path, hdu=1)
    if rows is not None:
        table = table[rows]
    return {name: np.asarray(table[name]) for name in (columns or table.colnames)}


def fitsio_read(path, columns=None, rows=None):
    kwargs = {}
    if columns:
        kwargs["columns"] = columns
    if rows is not None:
        kwargs["rows"] = np.arange(rows.start, rows.stop)
    return fitsio.read(path, ext=1, **kwargs)


def best(call, reps):
    call()
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main(path, reps):
    reps = int(reps)
    for name, reader in [("astropy getdata", astropy_getdata), ("astropy Table.read", astropy_table),
                         ("fitsio.read", fitsio_read)]:
        for case, arguments in [("whole", ()), ("2 columns", (COLUMNS,)), ("1M rows", (None, RANGE))]:
            print("%-20s %-10s %8.3f s" % (name, case, best(lambda: reader(path, *arguments), reps)), flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
