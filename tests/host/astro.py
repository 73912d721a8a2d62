"""Independent reader for the host tests: what astropy finds in a FITS file.

usage: astro.py header FILE       -> JSON list of [keyword, value, type] per card
       astro.py image FILE PIXELS -> JSON {bitpix, shape, dtype}, shape NAXIS1
                                     first; writes the pixels, scaled by BSCALE
                                     and BZERO, to PIXELS as native doubles,
                                     first axis fastest (exact, NaN kept)
"""
import json
import math
import sys
import warnings

import numpy as np
from astropy.io import fits


def typed(value):
    if isinstance(value, bool):
        return "logical"
    if isinstance(value, (int, np.integer)):
        return "int"
    if isinstance(value, (float, np.floating)):
        return "float"
    if isinstance(value, str):
        return "string"
    return type(value).__name__


def plain(value):
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, (int, np.integer)):
        return int(value)
    if isinstance(value, (float, np.floating)):
        return None if math.isnan(value) else float(value)
    return str(value)


def header_cards(path):
    with fits.open(path) as hdus:
        cards = hdus[0].header.cards
        return [[c.keyword, plain(c.value), typed(c.value)] for c in cards]


def image(path, pixels_path):
    with fits.open(path) as hdus:
        hdu = hdus[0]
        data = hdu.data
        bitpix = hdu.header["BITPIX"]
        if data is None:
            data = np.zeros((0,))
        np.asarray(data, dtype="=f8").ravel(order="C").tofile(pixels_path)
        return {"bitpix": bitpix, "shape": list(reversed(data.shape)),
                "dtype": str(data.dtype.newbyteorder("="))}


def main(command, path, *rest):
    warnings.simplefilter("ignore")
    result = {"header": header_cards, "image": image}[command](path, *rest)
    print(json.dumps(result))


if __name__ == "__main__":
    main(*sys.argv[1:])
