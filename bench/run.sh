#!/bin/sh
# The benchmark: builds what it needs, makes its data (about 4 GB in
# BENCH_DATA, default build/bench-data), runs every case in one Octave
# process and measures peak resident memory with /usr/bin/time -v.
# usage: run.sh [REPS]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
data=${BENCH_DATA:-$top/build/bench-data}
tools=$top/build/bench-tools
mkdir -p "$tools" "$data"
if ! dpkg-query -W -f='${Status}' octave-fits time 2>/dev/null | grep -q "install ok installed"; then
    as_root=""; [ "$(id -u)" -eq 0 ] || as_root=sudo
    $as_root apt-get install -y --no-install-recommends octave-fits time > /dev/null
fi
gcc -O2 -o "$tools/cfitsio_floor" "$top/bench/cfitsio_floor.c" $(pkg-config --cflags --libs cfitsio)
(cd "$tools" && mkoctfile --mex -o host_floor.mex "$top/bench/host_floor.cpp" > /dev/null)
/usr/bin/python3 "$top/bench/make_data.py" "$data"

octave="octave-cli --norc --quiet --no-window-system"
$octave --eval "addpath('$top/build/mex'); addpath('$top/bench'); bench('$data', '$tools', $reps)" 2>/dev/null

echo
echo "Peak resident memory (kB), one call each in a fresh Octave"
file=$data/double_512.fits
peak() {
    /usr/bin/time -v $octave --eval "addpath('$top/build/mex'); addpath('$tools'); $1;" 2>&1 >/dev/null \
        | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
idle=$(peak "x = 1")
floor=$(peak "x = host_floor('double', [8192 8192])")
ours=$(peak "x = pixload('$file')")
echo "  octave alone $idle, host floor $floor, pixload $ours, ratio $(awk "BEGIN { printf \"%.4f\", $ours / $floor }")"
