#!/bin/sh
# Builds every module as MATLAB would with -compatibleArrayDims, against our
# own declarations of the MEX and matrix API (include/mex.h), and checks that
# each exports only mexFunction and needs nothing beyond the MATLAB entry
# points and CFITSIO routines of allowed_symbols.txt and the C and C++
# runtime. Together the modules must need every listed symbol, so the list
# stays exact.
# usage: check_matlab_build.sh OUT_DIR
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
allowed="$out/allowed.txt"
grep -v '^#' "$here/allowed_symbols.txt" | sort > "$allowed"
: > "$out/needed.txt"
status=0
# Every source is compiled once, as MATLAB's mex compiles it, on every core
# at once; each module then links its gateway with the library and the core.
objects="$out/objects"
compiling=""
mkdir -p "$objects/lib" "$objects/core" "$objects/gateways"
compile() {
    g++ -std=c++17 -O2 -Wall -Wextra -Wno-format-nonliteral -Werror -fPIC \
        -DMATLAB_MEX_FILE -I"$here/include" -I"$top/src/lib" -I"$top/src/core" $(pkg-config --cflags cfitsio) \
        -c "$1" -o "$2"
}
for source in "$top"/src/lib/*.cpp "$top"/src/core/*.cpp; do
    part=$(basename "$(dirname "$source")")
    compile "$source" "$objects/$part/$(basename "$source" .cpp).o" &
    compiling="$compiling $!"
done
for module in $(cat "$top/src/functions.txt"); do
    compile "$top/src/gateways/$module.cpp" "$objects/gateways/$module.o" &
    compiling="$compiling $!"
done
for job in $compiling; do
    wait "$job" || status=1
done
[ $status -eq 0 ] || exit 1
for module in $(cat "$top/src/functions.txt"); do
    g++ -shared -o "$out/$module.mexa64" "$objects/gateways/$module.o" "$objects"/lib/*.o "$objects"/core/*.o \
        -Wl,--version-script="$top/src/gateways/mexfunction.map" $(pkg-config --libs cfitsio zlib)
    exported=$(nm -D --defined-only "$out/$module.mexa64" | awk '{print $NF}' | tr '\n' ' ')
    if [ "$exported" != "mexFunction " ]; then
        echo "$module exports: $exported"
        status=1
    fi
    # Symbols of the C and C++ runtime carry a version tag; weak ones are optional.
    nm -D --undefined-only "$out/$module.mexa64" | awk '$1 == "U" && $2 !~ /@/ {print $2}' | sort > "$out/$module.undefined"
    unexpected=$(comm -23 "$out/$module.undefined" "$allowed" | tr '\n' ' ')
    if [ -n "$unexpected" ]; then
        echo "$module needs symbols outside the list: $unexpected"
        status=1
    fi
    cat "$out/$module.undefined" >> "$out/needed.txt"
done
unused=$(sort -u "$out/needed.txt" | comm -13 - "$allowed" | tr '\n' ' ')
if [ -n "$unused" ]; then
    echo "listed but needed by no module: $unused"
    status=1
fi
[ $status -eq 0 ] && echo "every module builds for MATLAB with -compatibleArrayDims and needs only the listed symbols"
exit $status
