"""Independent reader for the table tests: the columns of a FITS table as
astropy reads them, brought to the classes and masks colload gives.

usage: astro_table.py FILE HDU -> JSON list per column of {name, kind,
       dtype, shape, hex, mask, cells}: kind numeric, complex, logical, char
       or cell; the values' bytes in native order as hex, rows first
       (first dimension fastest); mask the same of the null mask (null
       where the column holds none); cells, for a variable-length column,
       one such record per row.

Where astropy's reading differs from colload's, on purpose, this helper
takes astropy's values and applies the rule itself: TNULL marks and (in a
floating class) turns to NaN the stored value astropy ignores; a byte
column with TZERO -128 is int8, a scaled 16-bit or E column single; a
variable-length unsigned column is read from astropy's heap; strings
end at their first NUL and are padded with blanks to their width; PA rows
are joined into one string (the blanks astropy drops put back); a zero-width column is N x 0.
"""
import json
import sys

import numpy as np
from astropy.io import fits


def fortran(values):
    """The bytes of an array in native order, first dimension fastest."""
    return np.asfortranarray(values).ravel(order="F").tobytes().hex()


def record(kind, values, mask=None):
    values = np.asarray(values)
    values = values.astype(values.dtype.newbyteorder("="))
    shape = list(values.shape)
    if len(shape) < 2:
        shape = shape + [1] * (2 - len(shape))
    if kind == "complex":
        data = np.concatenate([values.real.ravel(order="F"), values.imag.ravel(order="F")]).tobytes().hex()
    elif kind in ("char", "logical"):
        data = fortran(values.astype(np.uint8))
    else:
        data = fortran(values)
    return {"kind": kind, "dtype": values.dtype.name if kind not in ("char", "logical") else kind,
            "shape": shape, "hex": data,
            "mask": None if mask is None else fortran(np.asarray(mask).astype(np.uint8))}


def text_rows(strings, width):
    """Strings cut at their first NUL and padded to `width`, as char codes."""
    out = []
    for s in strings:
        raw = s.encode("latin-1") if isinstance(s, str) else bytes(s)
        raw = raw.split(b"\0", 1)[0]
        out.append(list(raw.ljust(width, b" ")[:width]))
    return np.array(out, dtype=np.uint8).reshape(len(strings), width)


def physical_class(fmt, tzero, tscal):
    letter = fmt.lstrip("0123456789")[:1]
    if letter == "B" and tscal == 1 and tzero == -128:
        return np.int8
    if letter in "BI" and not (tscal == 1 and tzero in (0, 32768, -128)):
        return np.float32
    if letter == "E":
        return np.float32
    if letter == "C":
        return np.complex64
    return None


def column_record(hdu, n):
    column = hdu.columns[n]
    name = column.name
    data = hdu.data
    rows = len(data)
    fmt = str(column.format)
    # A repeat of 1 before a variable-length format is the same format.
    if fmt[:2] in ("1P", "1Q"):
        fmt = fmt[1:]
    tzero = column.bzero if column.bzero is not None else 0
    tscal = column.bscale if column.bscale is not None else 1
    ascii = isinstance(hdu, fits.TableHDU)
    raw = data.base[name]
    if fmt.startswith(("P", "Q")):
        cells = []
        stored = {"I": ">i2", "J": ">i4", "K": ">i8"}.get(fmt[1])
        if stored and tzero == 2 ** (8 * np.dtype(stored).itemsize - 1) and tscal == 1:
            # astropy adds TZERO to some rows of a variable-length column
            # and not to others: the stored values, from its heap.
            heap = data._get_heap_data()
            unsigned = {">i2": np.uint16, ">i4": np.uint32, ">i8": np.uint64}[stored]
            for count, offset in np.asarray(raw):
                values = np.frombuffer(heap[offset:offset + count * np.dtype(stored).itemsize], dtype=stored)
                values = values.astype(values.dtype.newbyteorder("=")).view(unsigned) ^ unsigned(1 << (8 * np.dtype(stored).itemsize - 1))
                cells.append(record("numeric", values.reshape(1, -1)))
            return {"name": name, "kind": "cell", "shape": [rows, 1], "cells": cells}
        for value in data[name]:
            if fmt[1] == "A":
                # astropy gives a PA row as single characters, blanks as ''.
                text = "".join(c if c else " " for c in value)
                cells.append(record("char", text_rows([text], len(value)).reshape(1, len(value))))
                continue
            value = np.asarray(value)
            cells.append(record("numeric", value.reshape(1, -1)))
        return {"name": name, "kind": "cell", "shape": [rows, 1], "cells": cells}
    if fmt.startswith("0"):
        types = {"B": np.uint8, "I": np.int16, "J": np.int32, "K": np.int64, "E": np.float32, "D": np.float64}
        letter = fmt.lstrip("0")[:1]
        if letter in "LX":
            return dict(record("logical", np.zeros((rows, 0), dtype=bool)), name=name)
        if letter == "A":
            return dict(record("char", np.zeros((rows, 0), dtype=np.uint8)), name=name)
        dtype = types.get(letter, np.float64)
        mask = np.zeros((rows, 0), dtype=bool) if letter in "ED" else None
        return dict(record("numeric", np.zeros((rows, 0), dtype=dtype), mask), name=name)
    letter = fmt.lstrip("0123456789")[:1]
    if letter == "A":
        width = int(fmt[1:].split(".")[0]) if ascii else (column.dim and int(column.dim.strip("()").split(",")[0])) \
            or int(fmt[:-1] or 1)
        values = np.asarray(data[name])
        if rows == 0:
            return dict(record("char", np.zeros((0, width), dtype=np.uint8)), name=name)
        flat = values.reshape(rows, -1)
        chars = np.stack([text_rows(list(flat[:, k]), width) for k in range(flat.shape[1])], axis=1)
        chars = chars.reshape((rows,) + values.shape[1:] + (width,))
        # Each string's characters lie along the first dimension of a row.
        chars = np.moveaxis(chars, -1, 1)
        mask = None
        if ascii and column.null:
            mask = np.array([bytes(v).rstrip(b" ") == column.null.encode().rstrip(b" ") for v in raw])
        return dict(record("char", chars, mask), name=name)
    if letter in ("L", "X"):
        values = np.asarray(data[name], dtype=bool)
        mask = raw == 0 if letter == "L" else None
        return dict(record("logical", values.reshape(rows, -1) if letter == "X" else values, mask), name=name)
    values = np.asarray(data[name])
    if ascii:
        null = None
        if column.null:
            null = np.array([bytes(v).strip() == column.null.encode().strip() for v in raw])
        if letter == "I":
            width = int(fmt[1:])
            values = values.astype(np.int64 if width > 9 else np.int32)
        else:
            values = values.astype(np.float64)
            if null is not None:
                values[null] = np.nan
        mask = null
        if values.dtype.kind == "f":
            mask = np.isnan(values) if null is None else (null | np.isnan(values))
        return dict(record("numeric", values, mask), name=name)
    cls = physical_class(fmt, tzero, tscal)
    if cls is not None:
        values = values.astype(cls)
    null = None
    if column.null is not None and letter in "BIJK":
        null = np.asarray(raw) == int(column.null)
        if values.dtype.kind == "f":
            values = values.copy()
            values[null] = np.nan
    # A row's value keeps the shape TDIM gives it, first dimension first.
    if values.ndim > 2:
        values = np.moveaxis(values, list(range(1, values.ndim)), list(range(values.ndim - 1, 0, -1)))
    kind = "complex" if values.dtype.kind == "c" else "numeric"
    mask = null
    if values.dtype.kind in "fc":
        nan = np.isnan(values.real) | np.isnan(values.imag) if kind == "complex" else np.isnan(values)
        mask = nan if null is None else (null | nan)
    return dict(record(kind, values, mask), name=name)


def main(path, hdu_name):
    with fits.open(path) as hdus:
        hdu = hdus[int(hdu_name) if hdu_name.isdigit() else hdu_name]
        print(json.dumps([column_record(hdu, n) for n in range(len(hdu.columns))]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
