"""The python peers of the benchmark, each called as its users call it;
prints the median seconds of REPS runs after a warm-up.

usage: python_peers.py getdata FILE REPS       astropy's fits.getdata(FILE): its default
                                               memory map, so unscaled data come back
                                               mapped, read only where they are touched,
                                               in the file's byte order; scaled data are
                                               read and converted by the call
       python_peers.py getdata-read FILE REPS  fits.getdata(FILE, memmap=False): every
                                               byte read into memory; unscaled data keep
                                               the file's byte order (numpy computes on
                                               it as it is), scaled data are converted
       python_peers.py getheader FILE REPS
       python_peers.py setheader FILE REPS N [TEMPLATE]
                                               writes N keywords into FILE's header;
                                               with TEMPLATE, FILE is a fresh copy of
                                               it before each run (copied outside the
                                               timing), so the keywords are new
       python_peers.py writeto FILE REPS LIKE  fits.writeto(FILE, x, overwrite=True) of
                                               LIKE's pixels in native byte order, as a
                                               computed array holds them (read outside
                                               the timing); FILE deleted before each run.
                                               astropy syncs nothing
       python_peers.py info FILE REPS          fits.info(FILE, output=False), the list
                                               of the file's HDUs
       python_peers.py fitsio-info FILE REPS   fitsio's listing of the HDUs, the text
                                               print(fitsio.FITS(FILE)) shows
       python_peers.py fitsio-box FILE REPS SLICE
                                               fitsio's slice of the primary image,
                                               fitsio.FITS(FILE)[0][SLICE], SLICE in
                                               numpy's order and bounds: 3999:4063,3999:4063;
                                               native byte order
       python_peers.py fitsio-write FILE REPS LIKE
                                               fitsio.write(FILE, x, clobber=True) of
                                               LIKE's pixels in native byte order, as
                                               writeto; fitsio syncs nothing
       python_peers.py section FILE REPS SLICE astropy's fits.open(FILE)[0].section[SLICE]
                                               of the primary image: over the default
                                               memory map it is a view of the mapped
                                               file, in its byte order, read only where
                                               it is touched
       python_peers.py section-values FILE REPS SLICE
                                               the same section as values in native
                                               byte order (astype), as a caller who
                                               computes on them gets them
"""
import os
import shutil
import statistics
import sys
import time
import warnings


def slices(text):
    return tuple(slice(*(int(v) for v in part.split(":"))) for part in text.split(","))


def main(command, path, reps, *rest):
    warnings.simplefilter("ignore")
    template = None
    if command.startswith("fitsio"):
        import fitsio

        def fitsio_box(box):
            with fitsio.FITS(path) as f:
                return f[0][box]

        def fitsio_info():
            with fitsio.FITS(path) as f:
                return repr(f)

        if command == "fitsio-write":
            data = fitsio.read(rest[0])
            data = data.astype(data.dtype.newbyteorder("="))

        run = {"fitsio-info": fitsio_info, "fitsio-box": lambda: fitsio_box(slices(rest[0])),
               "fitsio-write": lambda: fitsio.write(path, data, clobber=True)}[command]
    else:
        from astropy.io import fits

        def setheader(count):
            with fits.open(path, mode="update") as hdus:
                header = hdus[0].header
                for k in range(count):
                    header["FIELD%03d" % k] = k * 1.5

        def section(box, values):
            with fits.open(path) as hdus:
                data = hdus[0].section[box]
                return data.astype(data.dtype.newbyteorder("=")) if values else data

        if command == "writeto":
            data = fits.getdata(rest[0], memmap=False)
            data = data.astype(data.dtype.newbyteorder("="))

        run = {"writeto": lambda: fits.writeto(path, data, overwrite=True),
               "getdata": lambda: fits.getdata(path), "getdata-read": lambda: fits.getdata(path, memmap=False),
               "getheader": lambda: fits.getheader(path), "info": lambda: fits.info(path, output=False),
               "setheader": lambda: setheader(int(rest[0])),
               "section": lambda: section(slices(rest[0]), False),
               "section-values": lambda: section(slices(rest[0]), True)}[command]
        template = rest[1] if command == "setheader" and len(rest) > 1 else None

    def setup():
        if template:
            shutil.copyfile(template, path)
        if command in ("writeto", "fitsio-write") and os.path.exists(path):
            os.unlink(path)

    setup()
    result = run()
    times = []
    for _ in range(int(reps)):
        result = None
        setup()
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    del result
    print("%.6f" % statistics.median(times))


if __name__ == "__main__":
    main(*sys.argv[1:])
