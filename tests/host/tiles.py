"""Tile-compressed images for the host tests, written and read by CFITSIO
itself (through ctypes) and by astropy, independently of the modules.

usage: tiles.py nulls DIR       -> writes into DIR images with null pixels:
                                   quantized floats with NaN (ZBLANK as a
                                   keyword, as CFITSIO writes it, and as a
                                   column) and integers with BLANK and
                                   BSCALE, compressed into extension 1; prints
                                   a JSON list of {file, nulls, bitpix}
       tiles.py table DIR       -> writes into DIR the images of every compression
                                   type, dither method, tile shape and stored
                                   type, by CFITSIO and by astropy, and prints
                                   a JSON list of {file, hdu}
       tiles.py references LIST DIR
                                -> for each file of the JSON list LIST (of
                                   {file, hdu}), CFITSIO's read (as `read`) in
                                   each mode in the class pixload reads it in,
                                   into DIR; prints a JSON list of {file, hdu,
                                   shape, modes: {MODE: {dtype, pixels} or
                                   null where a value overflows the class}}
       tiles.py damaged DIR     -> writes into DIR compressed images whose table or
                                   heap is damaged: a descriptor outside the
                                   heap or longer than it, a tile cut short,
                                   tiles of random or wrong bytes; prints a
                                   JSON list of {file, certain}: certain where
                                   the damage is sure to be found
       tiles.py read FILE HDU MODE DTYPE PIXELS
                                -> CFITSIO's fits_read_img of HDU (a number) in
                                   DTYPE (a numpy name), NaN as null value where
                                   it is floating, unscaled for MODE raw; writes
                                   the pixels to PIXELS in native order and
                                   prints JSON {nulls, shape}
       tiles.py astropy FILE HDU PIXELS
                                -> astropy's pixels of HDU as float64, NaN kept;
                                   prints JSON {nulls, shape}
"""
import ctypes
import ctypes.util
import json
import math
import os
import sys

import numpy as np
from astropy.io import fits

CFITSIO = ctypes.CDLL(ctypes.util.find_library("cfitsio") or "libcfitsio.so")

TYPES = {"uint8": 11, "int8": 12, "uint16": 20, "int16": 21, "uint32": 30, "int32": 31, "int64": 81,
         "float32": 42, "float64": 82}
BITPIX = {"uint8": 8, "int16": 16, "int32": 32, "float32": -32, "float64": -64}


class Failure(Exception):
    pass


class Overflow(Failure):
    pass


def checked(status, what):
    if status.value:
        text = ctypes.create_string_buffer(32)
        CFITSIO.ffgerr(status.value, text)
        if status.value == 412:
            raise Overflow("%s: overflow" % what)
        raise Failure("%s: CFITSIO status %d (%s)" % (what, status.value, text.value.decode()))


COMPRESSIONS = {"RICE_1": 11, "GZIP_1": 21, "GZIP_2": 22, "PLIO_1": 31, "HCOMPRESS_1": 41}
DITHERS = {"NO_DITHER": -1, "SUBTRACTIVE_DITHER_1": 1, "SUBTRACTIVE_DITHER_2": 2}


def cfitsio_write(path, array, compression, tile, null=None, keywords=(), dither=None, level=None):
    """Writes `array` (numpy, C order, last axis = NAXIS1) as an image
    compressed by CFITSIO with `compression` in tiles `tile` (NAXIS1 first);
    NaN pixels are passed as the value `null` (CFITSIO's compressed writer
    finds nulls by comparing with it), which CFITSIO stores as nulls."""
    if os.path.exists(path):
        os.remove(path)
    fptr = ctypes.c_void_p()
    status = ctypes.c_int(0)
    CFITSIO.ffinit(ctypes.byref(fptr), path.encode(), ctypes.byref(status))
    checked(status, "create " + path)
    CFITSIO.fits_set_compression_type(fptr, COMPRESSIONS[compression], ctypes.byref(status))
    CFITSIO.fits_set_tile_dim(fptr, len(tile), (ctypes.c_long * len(tile))(*tile), ctypes.byref(status))
    if dither is not None:
        CFITSIO.fits_set_quantize_method(fptr, DITHERS[dither], ctypes.byref(status))
    if level is not None:
        CFITSIO.fits_set_quantize_level(fptr, ctypes.c_float(level), ctypes.byref(status))
    checked(status, "compression of " + path)
    dtype = array.dtype.name
    axes = (ctypes.c_long * array.ndim)(*reversed(array.shape))
    CFITSIO.ffcrim(fptr, BITPIX[dtype], array.ndim, axes, ctypes.byref(status))
    for keyword, value in keywords:
        if isinstance(value, int):
            CFITSIO.ffukyj(fptr, keyword.encode(), ctypes.c_longlong(value), None, ctypes.byref(status))
        else:
            CFITSIO.ffukyd(fptr, keyword.encode(), ctypes.c_double(value), 15, None, ctypes.byref(status))
    checked(status, "header of " + path)
    if any(keyword in ("BSCALE", "BZERO") for keyword, _ in keywords):
        CFITSIO.ffrdef(fptr, ctypes.byref(status))
        CFITSIO.ffpscl(fptr, ctypes.c_double(1), ctypes.c_double(0), ctypes.byref(status))
    data = np.ascontiguousarray(array)
    if null is not None:
        data = np.where(np.isnan(data), null, data).astype(data.dtype)
    if null is None:
        CFITSIO.ffppr(fptr, TYPES[dtype], ctypes.c_longlong(1), ctypes.c_longlong(data.size),
                      data.ctypes.data_as(ctypes.c_void_p), ctypes.byref(status))
    else:
        value = np.array([null], dtype=data.dtype)
        CFITSIO.ffppn(fptr, TYPES[dtype], ctypes.c_longlong(1), ctypes.c_longlong(data.size),
                      data.ctypes.data_as(ctypes.c_void_p), value.ctypes.data_as(ctypes.c_void_p),
                      ctypes.byref(status))
    checked(status, "pixels of " + path)
    CFITSIO.ffclos(fptr, ctypes.byref(status))
    checked(status, "close " + path)


def zblank_as_column(source, path):
    """A copy of a compressed image whose ZBLANK keyword is a ZBLANK column
    instead, the same value in every row."""
    with fits.open(source, disable_image_compression=True) as hdus:
        table = hdus[1]
        header = table.header.copy()
        blank = int(header.pop("ZBLANK"))
        for key in [key for key in header if key[:5] in ("TTYPE", "TFORM")]:
            del header[key]
        rows = len(table.data)
        tiles = np.empty(rows, dtype=object)
        tiles[:] = [np.array(table.data["COMPRESSED_DATA"][row], dtype=np.uint8) for row in range(rows)]
        columns = [fits.Column(name="COMPRESSED_DATA", format="1PB()", array=tiles)]
        columns += [fits.Column(name=name, format="1D", array=np.array(table.data[name]))
                    for name in ("ZSCALE", "ZZERO")]
        columns.append(fits.Column(name="ZBLANK", format="1J", array=np.full(rows, blank, dtype=np.int32)))
        replaced = fits.BinTableHDU.from_columns(fits.ColDefs(columns), header=header)
        fits.HDUList([fits.PrimaryHDU(), replaced]).writeto(path, overwrite=True)


def float_with_nulls(dtype, shape, nulls, seed):
    rng = np.random.default_rng(seed)
    data = (850 + 20 * rng.standard_normal(shape)).astype(dtype)
    spots = rng.choice(data.size, nulls, replace=False)
    data.flat[spots] = np.nan
    return data


def nulls(directory):
    os.makedirs(directory, exist_ok=True)
    written = []

    def add(name, count, bitpix):
        written.append({"file": os.path.join(directory, name), "nulls": count, "bitpix": bitpix})

    for dtype in ["float32", "float64"]:
        data = float_with_nulls(dtype, (60, 50), 1000, 1)
        for compression, tile in [("RICE_1", (50, 10)), ("GZIP_2", (50, 10)), ("GZIP_1", (50, 1))]:
            name = "cfitsio_%s_%s.fits" % (dtype, compression.lower())
            cfitsio_write(os.path.join(directory, name), data, compression, tile, null=-9999)
            add(name, 1000, BITPIX[dtype])
    zblank_as_column(os.path.join(directory, "cfitsio_float32_rice_1.fits"),
                     os.path.join(directory, "zblank_column.fits"))
    add("zblank_column.fits", 1000, -32)
    for compression in ["RICE_1", "GZIP_2"]:
        name = "astropy_float32_%s.fits" % compression.lower()
        data = float_with_nulls("float32", (40, 30), 100, 2)
        fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, compression_type=compression,
                                                           tile_shape=(10, 30))]).writeto(
            os.path.join(directory, name), overwrite=True)
        add(name, -1, -32)
    # Integers with BLANK, scaled: their nulls are NaN in 'physical' mode.
    rng = np.random.default_rng(3)
    stored = rng.integers(-1000, 1000, (30, 40)).astype(np.int16)
    stored.flat[rng.choice(stored.size, 50, replace=False)] = -32768
    cfitsio_write(os.path.join(directory, "cfitsio_int16_blank.fits"), stored, "RICE_1", (40, 5),
                  keywords=[("BLANK", -32768), ("BSCALE", 0.5), ("BZERO", 10.0)])
    add("cfitsio_int16_blank.fits", 50, 16)
    return written


def dithered(shape, seed, zeros=False):
    rng = np.random.default_rng(seed)
    data = 100 + 5 * rng.standard_normal(shape)
    if zeros:
        data.flat[rng.choice(data.size, data.size // 10, replace=False)] = 0.0
    return data


def integers(dtype, shape, seed, low, high):
    return np.random.default_rng(seed).integers(low, high, shape).astype(dtype)


def table(directory):
    os.makedirs(directory, exist_ok=True)
    written = []

    def cfitsio(name, data, compression, tile, **options):
        path = os.path.join(directory, name)
        cfitsio_write(path, data, compression, tile, **options)
        written.append({"file": path, "hdu": 1})
        return path

    shape = (37, 50)
    tilings = {"rows": (50, 1), "blocks": (7, 5), "whole": (50, 37)}
    ranges = {"uint8": (0, 255), "int16": (-3000, 3000), "int32": (-100000, 100000)}
    for tiling, tile in tilings.items():
        for dtype in ["uint8", "int16", "int32"]:
            data = integers(dtype, shape, 4, *ranges[dtype])
            for compression in ["RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1"]:
                if compression == "HCOMPRESS_1" and tiling != "whole":
                    continue
                cfitsio("%s_%s_%s.fits" % (dtype, compression.lower(), tiling), data, compression, tile)
            plio = integers(dtype, shape, 5, 0, 200)
            cfitsio("%s_plio_1_%s.fits" % (dtype, tiling), plio, "PLIO_1", tile)
        for dtype in ["float32", "float64"]:
            for dither in ["NO_DITHER", "SUBTRACTIVE_DITHER_1", "SUBTRACTIVE_DITHER_2"]:
                data = dithered(shape, 6, zeros=dither == "SUBTRACTIVE_DITHER_2").astype(dtype)
                for compression in ["RICE_1", "GZIP_1", "GZIP_2"]:
                    cfitsio("%s_%s_%s_%s.fits" % (dtype, compression.lower(), dither.lower(), tiling), data,
                            compression, tile, dither=dither)
            data = dithered(shape, 7).astype(dtype)
            for compression in ["GZIP_1", "GZIP_2"]:
                cfitsio("%s_%s_lossless_%s.fits" % (dtype, compression.lower(), tiling), data, compression, tile,
                        level=0)
    # Scaled and unsigned integers, 1 and 3 axes, a dither seed far along.
    stored = integers("int16", shape, 8, -3000, 3000)
    cfitsio("int16_scaled.fits", stored, "RICE_1", (7, 5), keywords=[("BSCALE", 0.25), ("BZERO", -7.5)])
    cfitsio("uint16.fits", stored, "RICE_1", (50, 2), keywords=[("BZERO", 32768)])
    cfitsio("int16_cube.fits", integers("int16", (6, 15, 20), 9, -500, 500), "RICE_1", (7, 5, 2))
    cfitsio("float32_cube.fits", dithered((6, 15, 20), 10).astype("float32"), "GZIP_2", (20, 15, 1))
    cfitsio("float32_line.fits", dithered((500,), 11).astype("float32"), "RICE_1", (64,))
    cfitsio("float32_seed.fits", dithered(shape, 12).astype("float32"), "RICE_1", (50, 1),
            keywords=[("ZDITHER0", 9990)])
    # ZSCALE and ZZERO as keywords: every tile quantized alike.
    row = np.round(dithered((50,), 13), 2)
    same = np.array([np.random.default_rng(k).permutation(row) for k in range(37)], dtype=np.float32)
    source = cfitsio("float32_same.fits", same, "RICE_1", (50, 1), level=-0.01)
    scaling_as_keywords(source, os.path.join(directory, "zscale_keyword.fits"))
    written.append({"file": os.path.join(directory, "zscale_keyword.fits"), "hdu": 1})
    # astropy's writer.
    for compression in ["RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1"]:
        for dtype, data in [("int16", integers("int16", shape, 14, -3000, 3000)),
                            ("float32", dithered(shape, 15).astype(np.float32))]:
            path = os.path.join(directory, "astropy_%s_%s.fits" % (dtype, compression.lower()))
            fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, compression_type=compression,
                                                               tile_shape=(10, 25))]).writeto(path, overwrite=True)
            written.append({"file": path, "hdu": 1})
    return written


def scaling_as_keywords(source, path):
    """A copy of a compressed image whose ZSCALE and ZZERO columns, each of
    one value in every row, are keywords instead."""
    with fits.open(source, disable_image_compression=True) as hdus:
        tables = hdus[1]
        header = tables.header.copy()
        for key in [key for key in header if key[:5] in ("TTYPE", "TFORM")]:
            del header[key]
        rows = len(tables.data)
        tiles = np.empty(rows, dtype=object)
        tiles[:] = [np.array(tables.data["COMPRESSED_DATA"][row], dtype=np.uint8) for row in range(rows)]
        for name in ("ZSCALE", "ZZERO"):
            values = np.unique(tables.data[name])
            assert len(values) == 1, name
            header[name] = float(values[0])
        replaced = fits.BinTableHDU.from_columns(
            fits.ColDefs([fits.Column(name="COMPRESSED_DATA", format="1PB()", array=tiles)]), header=header)
        fits.HDUList([fits.PrimaryHDU(), replaced]).writeto(path, overwrite=True)


def damaged(directory):
    os.makedirs(directory, exist_ok=True)
    written = []
    shape = (37, 50)
    sources = {
        "rice": (dithered(shape, 16).astype(np.float32), "RICE_1"),
        "gzip": (integers("int16", shape, 17, -3000, 3000), "GZIP_2"),
    }
    for label, (data, compression) in sources.items():
        source = os.path.join(directory, "source_%s.fits" % label)
        cfitsio_write(source, data, compression, (50, 1))
        with fits.open(source, disable_image_compression=True) as hdus:
            data_start = hdus[1].fileinfo()["datLoc"]
            row_bytes = hdus[1].header["NAXIS1"]
            rows = hdus[1].header["NAXIS2"]
            heap_size = hdus[1].header["PCOUNT"]
        with open(source, "rb") as stream:
            original = bytearray(stream.read())
        heap = data_start + row_bytes * rows

        def descriptor(content, row):
            at = data_start + row * row_bytes
            return at, np.frombuffer(bytes(content[at:at + 8]), dtype=">i4").tolist()

        def write(name, content, certain):
            path = os.path.join(directory, "%s_%s.fits" % (label, name))
            with open(path, "wb") as stream:
                stream.write(content)
            written.append({"file": path, "certain": certain})

        at, (length, offset) = descriptor(original, 2)
        for name, replaced, certain in [("outside", (length, heap_size + 4096), True),
                                        ("longer", (heap_size, offset), True),
                                        ("short", (3, offset), True)]:
            content = bytearray(original)
            content[at:at + 8] = np.array(replaced, dtype=">i4").tobytes()
            write(name, content, certain)
        content = bytearray(original)
        content[heap + offset:heap + offset + length] = np.random.default_rng(18).bytes(length)
        write("random", content, False)
        # Every tile's bytes from the tile before: a tile decodes to more or
        # fewer pixels than it holds, or not at all.
        content = bytearray(original)
        _, (next_length, next_offset) = descriptor(original, 3)
        content[at:at + 8] = np.array((next_length, next_offset), dtype=">i4").tobytes()
        write("swapped", content, False)
    return written


def mode_dtypes(path, hdu):
    """The numpy dtype of the class pixload reads the image in, per mode."""
    with fits.open(path) as hdus:
        header = hdus[int(hdu)].header
        bitpix = header["BITPIX"]
        bscale = header.get("BSCALE", 1)
        bzero = header.get("BZERO", 0)
    stored = {8: "uint8", 16: "int16", 32: "int32", -32: "float32", -64: "float64"}[bitpix]
    unsigned = {8: -128, 16: 32768, 32: 2147483648}
    if bitpix < 0 or (bscale == 1 and bzero == 0):
        physical = stored
    elif bitpix > 0 and bscale == 1 and bzero == unsigned[bitpix]:
        physical = {8: "int8", 16: "uint16", 32: "uint32"}[bitpix]
    else:
        physical = "float32" if bitpix in (8, 16) else "float64"
    return {"default": stored, "physical": physical, "raw": stored}


def references(listing, directory):
    with open(listing) as stream:
        files = json.load(stream)
    result = []
    for number, entry in enumerate(files):
        modes = {}
        for mode, dtype in mode_dtypes(entry["file"], entry["hdu"]).items():
            pixels = os.path.join(directory, "%d_%s.bin" % (number, mode))
            # The default mode scales into the stored class, and fails where
            # a value overflows it.
            try:
                shape = cfitsio_read(entry["file"], entry["hdu"], "physical" if mode == "default" else mode, dtype,
                                     pixels)["shape"]
            except Overflow:
                modes[mode] = None
                continue
            modes[mode] = {"dtype": dtype, "pixels": pixels}
        result.append({"file": entry["file"], "hdu": entry["hdu"], "shape": shape, "modes": modes})
    return result


def cfitsio_read(path, hdu, mode, dtype, pixels):
    fptr = ctypes.c_void_p()
    status = ctypes.c_int(0)
    CFITSIO.ffopen(ctypes.byref(fptr), path.encode(), 0, ctypes.byref(status))
    kind = ctypes.c_int(0)
    CFITSIO.ffmahd(fptr, int(hdu) + 1, ctypes.byref(kind), ctypes.byref(status))
    naxis = ctypes.c_int(0)
    CFITSIO.ffgidm(fptr, ctypes.byref(naxis), ctypes.byref(status))
    axes = (ctypes.c_longlong * max(naxis.value, 1))()
    CFITSIO.ffgiszll(fptr, naxis.value, axes, ctypes.byref(status))
    checked(status, "open " + path)
    if mode == "raw":
        CFITSIO.ffpscl(fptr, ctypes.c_double(1), ctypes.c_double(0), ctypes.byref(status))
    shape = [axes[k] for k in range(naxis.value)]
    data = np.zeros(int(np.prod(shape)), dtype=dtype)
    null = np.array([np.nan if data.dtype.kind == "f" else 0], dtype=dtype)
    anynull = ctypes.c_int(0)
    CFITSIO.ffgpv(fptr, TYPES[dtype], ctypes.c_longlong(1), ctypes.c_longlong(data.size),
                  null.ctypes.data_as(ctypes.c_void_p), data.ctypes.data_as(ctypes.c_void_p),
                  ctypes.byref(anynull), ctypes.byref(status))
    checked(status, "read " + path)
    CFITSIO.ffclos(fptr, ctypes.byref(status))
    data.tofile(pixels)
    count = int(np.isnan(data).sum()) if data.dtype.kind == "f" else 0
    return {"nulls": count, "shape": shape}


def astropy_read(path, hdu, pixels):
    with fits.open(path) as hdus:
        data = np.asarray(hdus[int(hdu)].data, dtype=np.float64)
    np.ascontiguousarray(data).tofile(pixels)
    return {"nulls": int(np.isnan(data).sum()), "shape": list(reversed(data.shape))}


def main(arguments):
    command = arguments[0]
    if command == "nulls":
        result = nulls(arguments[1])
    elif command == "table":
        result = table(arguments[1])
    elif command == "damaged":
        result = damaged(arguments[1])
    elif command == "references":
        result = references(arguments[1], arguments[2])
    elif command == "read":
        result = cfitsio_read(*arguments[1:6])
    elif command == "astropy":
        result = astropy_read(*arguments[1:4])
    else:
        raise SystemExit("unknown command " + command)
    print(json.dumps(result))


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Failure as failure:
        raise SystemExit(str(failure))
