#!/bin/sh
# The table benchmark: a table of 10 million rows of six columns (K, D, D,
# E, J, 16A; 480 MB, in BENCH_DATA, default build/bench-data) read whole, as
# two columns and as a range of a million rows by colload (native and MEX
# builds), astropy (getdata and Table.read), fitsio, and CFITSIO's
# fits_read_col and a positioned read of the rows; then the peak resident
# memory of a process reading the whole table with each. Then its writes:
# the table written whole into a new file by colstore (native and MEX
# builds) and 1000 rows appended by rowstore, astropy's writeto, fitsio's
# write and append, and the floors of table_floors.c given an output.
# usage: tables.sh [REPS]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-3}
data=${BENCH_DATA:-$top/build/bench-data}
tools=$top/build/bench-tools
mkdir -p "$tools" "$data"
file=$data/table_10m.fits
[ -f "$file" ] || /usr/bin/python3 "$top/bench/table_data.py" "$file"
gcc -O3 -o "$tools/table_floors" "$top/bench/table_floors.c" $(pkg-config --cflags --libs cfitsio)
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
octave="octave-cli --norc --quiet --no-window-system"
$octave --eval "addpath('$top/bench'); tables('$file', {'native', '$top/build/oct'; 'mex', '$top/build/mex'}, $reps)"
/usr/bin/python3 "$top/bench/table_peers.py" "$file" "$reps"
"$tools/table_floors" "$file" "$reps"
echo "Writes into $data:"
output=$data/table_written.fits
$octave --eval "addpath('$top/bench'); table_writes('$file', '$output', {'native', '$top/build/oct'; 'mex', '$top/build/mex'}, $reps)"
/usr/bin/python3 "$top/bench/table_write_peers.py" "$file" "$output" "$reps"
"$tools/table_floors" "$file" "$reps" "$output"
echo "Peak resident memory of a whole read (the result is 480 MB):"
peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
echo "  octave alone         $(peak $octave --eval "1;") kB"
echo "  colload native       $(peak $octave --eval "addpath('$top/build/oct'); t = colload('$file');") kB"
echo "  colload mex          $(peak $octave --eval "addpath('$top/build/mex'); t = colload('$file');") kB"
echo "  astropy getdata      $(peak /usr/bin/python3 -c "from astropy.io import fits; import numpy as np; d = fits.getdata('$file', 1); x = [np.ascontiguousarray(d[n], dtype=d[n].dtype.newbyteorder('=')) for n in d.names]") kB"
echo "  fitsio.read          $(peak /usr/bin/python3 -c "import fitsio; fitsio.read('$file', ext=1)") kB"
