"""astropy's side of the benchmark; prints the median seconds of REPS runs.

usage: astropy_bench.py getdata FILE REPS      getdata without a memory map, converted
                                               to native byte order
       astropy_bench.py getheader FILE REPS
       astropy_bench.py setheader FILE REPS N [TEMPLATE]
                                               writes N keywords into FILE's header;
                                               with TEMPLATE, FILE is a fresh copy of
                                               it before each run (copied outside the
                                               timing), so the keywords are new
"""
import shutil
import statistics
import sys
import time
import warnings

from astropy.io import fits


def getdata(path):
    # A memory map would defer the reading to the byte swap; without one,
    # astropy reads the whole data unit as a reader that returns it must.
    data = fits.getdata(path, memmap=False)
    return data.astype(data.dtype.newbyteorder("="))


def getheader(path):
    return fits.getheader(path)


def setheader(path, count):
    with fits.open(path, mode="update") as hdus:
        header = hdus[0].header
        for k in range(count):
            header["FIELD%03d" % k] = k * 1.5


def main(command, path, reps, *rest):
    warnings.simplefilter("ignore")
    run = {"getdata": lambda: getdata(path), "getheader": lambda: getheader(path),
           "setheader": lambda: setheader(path, int(rest[0]))}[command]
    template = rest[1] if command == "setheader" and len(rest) > 1 else None

    def setup():
        if template:
            shutil.copyfile(template, path)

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
