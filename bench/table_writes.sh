#!/bin/sh
# The table write benchmark: the table of bench/tables.sh (10 million rows
# of six columns, 480 MB, in BENCH_DATA) read by colload and written whole
# into a new file by colstore (native and MEX builds), then 1000 rows
# appended to it by rowstore; astropy's writeto, fitsio's write and append;
# and the floors: the rows interleaved from the columns and written with
# pwrite, and CFITSIO's fits_write_col on one thread, each with fsync.
# usage: table_writes.sh [REPS]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-3}
data=${BENCH_DATA:-$top/build/bench-data}
tools=$top/build/bench-tools
mkdir -p "$tools" "$data"
file=$data/table_10m.fits
output=$data/table_written.fits
[ -f "$file" ] || /usr/bin/python3 "$top/bench/table_data.py" "$file"
gcc -O3 -o "$tools/table_write_floor" "$top/bench/table_write_floor.c" $(pkg-config --cflags --libs cfitsio)
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; writes into $data"
octave="octave-cli --norc --quiet --no-window-system"
$octave --eval "addpath('$top/bench'); table_writes('$file', '$output', {'native', '$top/build/oct'; 'mex', '$top/build/mex'}, $reps)"
/usr/bin/python3 "$top/bench/table_write_peers.py" "$file" "$output" "$reps"
"$tools/table_write_floor" "$file" "$output" "$reps"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
