#!/bin/sh
# Builds the library for a data model where long is 32 bits (i386, with
# Debian's i386 CFITSIO) against the MATLAB compatibility declarations of the
# MEX API, so that the 32-bit pixel-vector path compiles, then builds and
# runs the host-independent unit tests there.
# usage: check_lp32.sh OUT_DIR
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
gtest=/usr/src/googletest/googletest
flags="-m32 -std=c++17 -O1 -Wall -Wextra -Wno-format-nonliteral -Werror -DMATLAB_MEX_FILE -I$here/../matlab/include -I$top/src/lib -I$top/src/core"
cfitsio=$(PKG_CONFIG_PATH=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --cflags cfitsio)
cfitsio_libs=$(PKG_CONFIG_PATH=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --libs cfitsio)

cat > "$out/long_width.cpp" <<'CODE'
static_assert(sizeof(long) == 4, "this build must have a 32-bit long");
CODE
g++ $flags -c -o "$out/long_width.o" "$out/long_width.cpp"
# Objects are named after their folder too: the core and the bridge share file names.
object_of() {
    echo "$out/$(basename "$(dirname "$1")")_$(basename "$1" .cpp).o"
}
for source in "$top"/src/core/*.cpp "$top"/src/lib/*.cpp "$top"/src/gateways/*.cpp; do
    g++ $flags $cfitsio -c -o "$(object_of "$source")" "$source"
done
echo "library and gateways compile with a 32-bit long"

if [ ! -f "$out/gtest.a" ]; then
    g++ -m32 -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c -o "$out/gtest-all.o" "$gtest/src/gtest-all.cc"
    g++ -m32 -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c -o "$out/gtest_main.o" "$gtest/src/gtest_main.cc"
    ar rcs "$out/gtest.a" "$out/gtest-all.o" "$out/gtest_main.o"
fi
core_objects=""
for source in "$top"/src/core/*.cpp; do
    core_objects="$core_objects $(object_of "$source")"
done
g++ $flags -I"$gtest/include" $cfitsio -o "$out/unit_tests32" "$top/tests/unit/test_cards.cpp" \
    "$top/tests/unit/test_modes.cpp" "$top/tests/unit/test_sizes.cpp" "$top/tests/unit/test_sites.cpp" "$top/tests/unit/test_swap.cpp" \
    "$top/tests/unit/test_writers.cpp" -DTEMBRA_REFERENCE="\"$top/docs/reference.md\"" $core_objects "$out/gtest.a" \
    $cfitsio_libs -lz -lpthread
"$out/unit_tests32" --gtest_brief=1
