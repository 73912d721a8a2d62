#!/bin/sh
# The benchmark: builds what it needs, makes its data (about 3.3 GB in
# BENCH_DATA, default build/bench-data), runs every case in one Octave
# process and measures peak resident memory with /usr/bin/time -v.
# usage: run.sh [REPS]
# The modules of build/mex are measured as the build "mex"; BENCH_NATIVE
# names a folder of a second build of the same functions (the Octave-native
# .oct modules), measured as the build "native" beside them. BENCH_ONLY=modes
# runs the rows of the value modes alone, on the three images they need;
# BENCH_ONLY=floors the reads against the C floors of the same work, of the
# build BENCH_NATIVE (default build/oct) alone, or beside it of the folders
# of modules BENCH_COMPARE names ("LABEL=DIR ..."), each in turns with the
# floors for ROUNDS rounds (default 5).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
data=${BENCH_DATA:-$top/build/bench-data}
tools=$top/build/bench-tools
mkdir -p "$tools" "$data"
builds="'mex', '$top/build/mex'"
if [ -n "$BENCH_NATIVE" ]; then
    native=$(cd "$BENCH_NATIVE" && pwd)
    builds="$builds; 'native', '$native'"
fi

missing=""
for package in octave-fits time; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    as_root=""; [ "$(id -u)" -eq 0 ] || as_root=sudo
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing > /dev/null
fi
gcc -O3 -o "$tools/floors" "$top/bench/floors.c" $(pkg-config --cflags --libs cfitsio) -lpthread
(cd "$tools" && mkoctfile --mex -o host_floor.mex "$top/bench/host_floor.cpp" > /dev/null)
octave="octave-cli --norc --quiet --no-window-system"
# Other work on the machine moves the figures: the load is printed with them.
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$BENCH_ONLY" = floors ]; then
    native=$(cd "${BENCH_NATIVE:-$top/build/oct}" && pwd)
    builds="'native', '$native'"
    for pair in $BENCH_COMPARE; do
        builds="$builds; '${pair%%=*}', '$(cd "${pair#*=}" && pwd)'"
    done
    /usr/bin/python3 "$top/bench/make_data.py" "$data" double_512 single_512 int16_512 uint8_512 int16_128 uint16_128 \
        scaled16_128 hdus_100
    $octave --eval "addpath('$top/bench'); bench('$data', '$tools', $reps, {$builds}, 'floors')" 2>/dev/null
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi
if [ "$BENCH_ONLY" = modes ]; then
    /usr/bin/python3 "$top/bench/make_data.py" "$data" int16_128 uint16_128 scaled16_128
    $octave --eval "addpath('$top/bench'); bench('$data', '$tools', $reps, {$builds}, 'modes')" 2>/dev/null
    exit 0
fi
/usr/bin/python3 "$top/bench/make_data.py" "$data"
$octave --eval "addpath('$top/bench'); bench('$data', '$tools', $reps, {$builds})" 2>/dev/null

echo
echo "Peak resident memory (kB), one call each in a fresh Octave; ratio to Octave alone + the image"
file=$data/double_512.fits
image_kb=$((8192 * 8192 * 8 / 1024))
peak() {
    /usr/bin/time -v $octave --eval "addpath('$1'); $2;" 2>&1 >/dev/null \
        | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
idle=$(peak "$tools" "x = 1")
echo "  Octave alone $idle, image double_512 $image_kb"
ratio() {
    awk "BEGIN { printf \"%.3f\", $1 / ($idle + $image_kb) }"
}
floor=$(peak "$tools" "x = host_floor('double', [8192 8192])")
echo "  MEX hand-back of double_512 $floor, ratio $(ratio "$floor")"
peak_of_build() {
    ours=$(peak "$2" "x = pixload('$file')")
    echo "  pixload double_512 [$1] $ours, ratio $(ratio "$ours")"
}
peak_of_build mex "$top/build/mex"
[ -z "$BENCH_NATIVE" ] || peak_of_build native "$native"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
# Each row reads its file in an untimed call first; what stayed in the page
# cache after the run shows whether memory was short meanwhile.
echo "Data files in the page cache after the run: $(fincore -b -n -o RES,SIZE "$data"/*.fits |
    awk '{r += $1; s += $2} END {printf "%.2f of %.2f GB", r / 2^30, s / 2^30}')"
