#!/bin/sh
# Makes the Octave package archive tembra-VERSION.tar.gz in OUT_DIR.
# usage: make_dist.sh OUT_DIR
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(tembra VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
out=$(mkdir -p "$1" && cd "$1" && pwd)
stage=$(mktemp -d)
package="$stage/tembra-$version"
mkdir -p "$package/inst" "$package/src/gateways"
sed "s/@VERSION@/$version/" "$top/packaging/DESCRIPTION.in" > "$package/DESCRIPTION"
cp "$top/packaging/COPYING" "$package/COPYING"
for file in "$top"/inst/*.m; do
    [ "$(basename "$file")" = tembra_build.m ] || cp "$file" "$package/inst/"
done
# The package builds the native modules: the core and the native bridge,
# and in a folder of their own the gateways.
cp "$top"/src/functions.txt "$top"/src/core/*.h "$top"/src/core/*.cpp "$top"/src/oct/*.h "$top"/src/oct/*.cpp \
   "$package/src/"
cp "$top"/src/gateways/*.h "$top"/src/gateways/*.cpp "$package/src/gateways/"
cp "$top/packaging/Makefile.src" "$package/src/Makefile"
tar -C "$stage" -czf "$out/tembra-$version.tar.gz" "tembra-$version"
rm -rf "$stage"
echo "$out/tembra-$version.tar.gz"
