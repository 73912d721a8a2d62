#!/bin/sh
# Small calls, where the cost of a call is what it opens and parses rather
# than the bytes it moves: pixload of an 8x8 image, cardload of a 40-card
# header, pixloadbox of 64x64 pixels and of one row of a 4096x4096 int16
# image, all in the page cache. Each is called N times in a loop in one
# process, as a script calls it: the tembra builds in Octave, python's
# fitsio as its users call it (fitsio.read, read_header, a slice of an HDU
# opened for the call), and C over CFITSIO (open, read, close: the floor).
# Prints the mean time of a call in microseconds and the ratios.
# usage: [ROUNDS=R] small_calls.sh [N]   (run from a checkout whose build/
# is built; 5 rounds unless R says otherwise)
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-2000}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
tools="$top/build/bench-tools"
mkdir -p "$tools"
cat > "$tools/small_floor.c" <<'EOF'
/* CFITSIO's own cost of the small calls: open, read, close, N times. */
#include <fitsio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
int main(int argc, char **argv)
{
    const char *what = argv[1], *name = argv[2];
    int n = atoi(argv[3]);
    long first[2] = {atol(argv[4]), atol(argv[5])}, last[2] = {atol(argv[6]), atol(argv[7])}, inc[2] = {1, 1};
    static short pixels[4096 * 64];
    double started = now();
    for (int k = 0; k < n; k++) {
        fitsfile *file;
        int status = 0, any = 0, count = 0;
        char card[FLEN_CARD];
        ffopen(&file, name, READONLY, &status);
        if (strcmp(what, "cards") == 0) {
            ffghsp(file, &count, NULL, &status);
            for (int c = 1; c <= count; c++)
                ffgrec(file, c, card, &status);
        } else {
            ffgsv(file, TSHORT, first, last, inc, NULL, pixels, &any, &status);
        }
        ffclos(file, &status);
        if (status) {
            fprintf(stderr, "status %d\n", status);
            return 1;
        }
    }
    printf("%.1f\n", (now() - started) / n * 1e6);
    return 0;
}
EOF
gcc -O2 -o "$tools/small_floor" "$tools/small_floor.c" $(pkg-config --cflags --libs cfitsio)

/usr/bin/python3 - "$data" <<'EOF'
import sys
import numpy as np
from astropy.io import fits
d = sys.argv[1]
fits.PrimaryHDU(np.arange(64, dtype=np.int16).reshape(8, 8)).writeto(d + "/small.fits")
h = fits.Header([("KEY%02d" % k, k * 1.5, "card %d" % k) for k in range(1, 41)])
fits.PrimaryHDU(header=h).writeto(d + "/cards.fits")
fits.PrimaryHDU(np.zeros((4096, 4096), dtype=np.int16)).writeto(d + "/large.fits")
EOF

octave="octave-cli --norc --quiet --no-window-system"
# Each call is written into its loop, as a script makes it: a function
# handle would add Octave's own cost of calling through it (3 us here).
tembra() {
    $octave --eval "addpath('$1'); f = '$data'; n = $n;
      calls = {'pixload([f ''/small.fits''])', 'cardload([f ''/cards.fits''])', ...
               'pixloadbox([f ''/large.fits''], [2001 2001], [2064 2064])', ...
               'pixloadbox([f ''/large.fits''], [1 2001], [4096 2001])'};
      for c = 1:numel(calls), eval([calls{c} ';']);
        eval(['t = tic(); for k = 1:n, ' calls{c} '; end; printf(''%.1f '', toc(t) / n * 1e6);']); end" 2>/dev/null
}
fitsio() {
    /usr/bin/python3 - "$data" "$n" <<'EOF'
import sys, time, fitsio
d, n = sys.argv[1], int(sys.argv[2])
def box(r0, r1, c0, c1):
    with fitsio.FITS(d + "/large.fits") as f:
        return f[0][r0:r1, c0:c1]
calls = [lambda: fitsio.read(d + "/small.fits"), lambda: fitsio.read_header(d + "/cards.fits"),
         lambda: box(2000, 2064, 2000, 2064), lambda: box(2000, 2001, 0, 4096)]
out = []
for call in calls:
    call()
    t = time.perf_counter()
    for _ in range(n):
        call()
    out.append("%.1f" % ((time.perf_counter() - t) / n * 1e6))
print(" ".join(out))
EOF
}
floor() {
    echo "$("$tools/small_floor" pixels "$data/small.fits" "$n" 1 1 8 8)" \
         "$("$tools/small_floor" cards "$data/cards.fits" "$n" 1 1 1 1)" \
         "$("$tools/small_floor" pixels "$data/large.fits" "$n" 2001 2001 2064 2064)" \
         "$("$tools/small_floor" pixels "$data/large.fits" "$n" 1 2001 4096 2001)"
}
# Rounds of the four one after another, so that what else the machine does
# falls on all of them alike; the figures are the means of the rounds.
rounds=${ROUNDS:-5}
native="" mex="" peer="" base=""
for r in $(seq "$rounds"); do
    native="$native,$(tembra "$top/build/oct")"
    mex="$mex,$(tembra "$top/build/mex")"
    peer="$peer,$(fitsio)"
    base="$base,$(floor)"
done

echo "small calls, mean of $rounds rounds of $n calls each, microseconds, $(nproc) cores"
/usr/bin/python3 - "$native" "$mex" "$peer" "$base" <<'EOF'
import sys
rows = ["pixload 8x8", "cardload 40 cards", "pixloadbox 64x64", "pixloadbox one row"]
def means(arg):
    rounds = [[float(v) for v in r.split()] for r in arg.split(",") if r.strip()]
    return [sum(r[k] for r in rounds) / len(rounds) for k in range(len(rows))]
native, mex, fitsio, floor = (means(arg) for arg in sys.argv[1:5])
print("%-20s %9s %9s %9s %9s %15s %15s" % ("call", "native", "mex", "fitsio", "C floor", "native/fitsio", "native/floor"))
for k, row in enumerate(rows):
    print("%-20s %9.1f %9.1f %9.1f %9.1f %15.2f %15.2f" % (row, native[k], mex[k], fitsio[k], floor[k],
                                                           native[k] / fitsio[k], native[k] / floor[k]))
EOF
