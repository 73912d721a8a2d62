"""Independent reader for the host tests: what astropy finds in a FITS file.

usage: astro.py header FILE   -> JSON list of [keyword, value, type] per card
       astro.py image FILE    -> JSON {bitpix, shape, dtype, values}
                                 shape NAXIS1 first, values first axis fastest,
                                 scaled by BSCALE/BZERO, NaN as null
       astro.py bytes FILE    -> the file's size and an MD5 of its bytes
"""
import hashlib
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


def image(path):
    with fits.open(path) as hdus:
        hdu = hdus[0]
        data = hdu.data
        bitpix = hdu.header["BITPIX"]
        if data is None:
            return {"bitpix": bitpix, "shape": [], "dtype": "none", "values": []}
        flat = [plain(v) for v in np.asarray(data).ravel(order="C")]
        return {"bitpix": bitpix, "shape": list(reversed(data.shape)),
                "dtype": str(data.dtype.newbyteorder("=")), "values": flat}


def file_bytes(path):
    with open(path, "rb") as f:
        content = f.read()
    return {"size": len(content), "md5": hashlib.md5(content).hexdigest()}


def main(command, path):
    warnings.simplefilter("ignore")
    result = {"header": header_cards, "image": image, "bytes": file_bytes}[command](path)
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
