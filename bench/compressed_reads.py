"""Whole reads of tile-compressed images: tembra's pixload against astropy,
python's fitsio and CFITSIO's own fits_read_img on one thread, and a box of
64 x 64 (pixloadbox against fitsio's slice), each the median of REPS runs
after an untimed one, all in one run; prints the times and each peer's ratio
to tembra's, with the cores the run may use.

usage: compressed_reads.py MODULES [REPS]    (MODULES: a build's folder, build/oct)
       BENCH_DATA (default build/bench-data) holds the images, written once.
       Under taskset every reader, Octave's included, has those cores alone.
"""
import ctypes
import ctypes.util
import json
import os
import subprocess
import sys
import time

import numpy as np
from astropy.io import fits
import fitsio

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "host"))
import tiles  # noqa: E402  (the tests' CFITSIO writer)

CFITSIO = ctypes.CDLL(ctypes.util.find_library("cfitsio") or "libcfitsio.so")

# 256 MB of pixels each, tiled by rows as camera archives are.
IMAGES = [
    ("int16_rice", "int16", "RICE_1", None),
    ("float32_rice", "float32", "RICE_1", "SUBTRACTIVE_DITHER_1"),
    ("float32_gzip2", "float32", "GZIP_2", "SUBTRACTIVE_DITHER_1"),
]


def image_data(dtype):
    rng = np.random.default_rng(1)
    rows = 8192 if dtype == "int16" else 4096
    frame = 1000 + 30 * rng.standard_normal((rows, 16384))
    return frame.astype(dtype)


def prepare(directory):
    os.makedirs(directory, exist_ok=True)
    paths = {}
    for name, dtype, compression, dither in IMAGES:
        path = os.path.join(directory, "tiles_%s.fits" % name)
        if not os.path.exists(path):
            tiles.cfitsio_write(path + ".part", image_data(dtype), compression, (16384, 1), dither=dither)
            os.rename(path + ".part", path)
        paths[name] = path
    return paths


def median_time(call, reps):
    call()
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return float(np.median(times))


def cfitsio_read(path):
    """fits_read_img of extension 1 as single or int16, NaN as null value
    for floats, as tembra reads it."""
    fptr = ctypes.c_void_p()
    status = ctypes.c_int(0)
    CFITSIO.ffopen(ctypes.byref(fptr), (path + "[1]").encode(), 0, ctypes.byref(status))
    bitpix = ctypes.c_int(0)
    CFITSIO.ffgidt(fptr, ctypes.byref(bitpix), ctypes.byref(status))
    axes = (ctypes.c_longlong * 2)()
    CFITSIO.ffgiszll(fptr, 2, axes, ctypes.byref(status))
    dtype = np.float32 if bitpix.value < 0 else np.int16
    data = np.empty(axes[0] * axes[1], dtype=dtype)
    null = np.array([np.nan if dtype == np.float32 else 0], dtype=dtype)
    anynull = ctypes.c_int(0)
    CFITSIO.ffgpv(fptr, tiles.TYPES[np.dtype(dtype).name], ctypes.c_longlong(1), ctypes.c_longlong(data.size),
                  null.ctypes.data_as(ctypes.c_void_p), data.ctypes.data_as(ctypes.c_void_p),
                  ctypes.byref(anynull), ctypes.byref(status))
    CFITSIO.ffclos(fptr, ctypes.byref(status))
    if status.value:
        raise SystemExit("CFITSIO could not read %s: %d" % (path, status.value))
    return data


def astropy_read(path):
    with fits.open(path) as hdus:
        return np.asarray(hdus[1].data)


def fitsio_read(path):
    return fitsio.read(path, ext=1)


def tembra_times(modules, paths, reps):
    names = ";".join("'%s[1]'" % path for path in paths)
    script = ("addpath('%s'); names = {%s}; t = zeros(2, numel(names)); "
              "for k = 1:numel(names), x = pixload(names{k}); s = zeros(2, %d); "
              "for r = 1:%d, tic; x = pixload(names{k}); s(1, r) = toc; clear x; "
              "tic; x = pixloadbox(names{k}, [5001 3001], [5064 3064]); s(2, r) = toc; end; "
              "t(:, k) = median(s, 2); end; "
              "printf('%%s\\n', jsonencode(t));") % (os.path.abspath(modules), names, reps, reps)
    output = subprocess.run(["octave-cli", "--no-gui", "--norc", "--quiet", "--eval", script], check=True,
                            capture_output=True, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def main(arguments):
    modules = arguments[0]
    reps = int(arguments[1]) if len(arguments) > 1 else 5
    directory = os.environ.get("BENCH_DATA", os.path.join("build", "bench-data"))
    paths = prepare(directory)
    names = [name for name, _, _, _ in IMAGES]
    ours = tembra_times(modules, [paths[name] for name in names], reps)
    peers = [("astropy", astropy_read), ("fitsio", fitsio_read), ("CFITSIO fits_read_img", cfitsio_read)]
    print("nproc %d, %d cores usable, %d runs a row (median after one untimed), one run; the page cache warm" %
          (os.cpu_count(), len(os.sched_getaffinity(0)), reps))
    print("%-16s %10s %22s" % ("image", "tembra", "peer: time, ratio"))
    for k, name in enumerate(names):
        mine = ours[0][k]
        cells = []
        for label, read in peers:
            peer = median_time(lambda: read(paths[name]), reps)
            cells.append("%s %.3f s %.1fx" % (label, peer, peer / mine))
        print("%-16s %8.3f s   %s" % (name, mine, "; ".join(cells)))
        box = ours[1][k]
        with fitsio.FITS(paths[name]) as hdus:
            peer = median_time(lambda: hdus[1][3000:3064, 5000:5064], reps)
        print("%-16s %8.4f s   fitsio %.4f s %.1fx" % ("  box 64x64", box, peer, peer / box))


if __name__ == "__main__":
    main(sys.argv[1:])
