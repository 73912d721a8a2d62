#!/bin/sh
# Installs the Debian packages that are missing for one purpose:
#   setup-debian.sh build   what builds the modules and runs them in Octave
#   setup-debian.sh test    what the tests add to that: GoogleTest, astropy,
#                           fitsio and fitsverify as independent readers,
#                           strace (kill points) and attr (extended attributes),
#                           gnuplot and a font for the help examples' plots,
#                           clang and its runtime for the fuzzers, and the
#                           i386 CFITSIO and multilib compilers that build the
#                           library with a 32-bit long, as on 32-bit Windows.
set -e
build="octave liboctave-dev libcfitsio-dev zlib1g-dev cmake g++ make pkg-config"
test="libgtest-dev python3-astropy python3-fitsio fitsverify strace attr gnuplot-nox fonts-freefont-otf
      clang libclang-rt-dev g++-multilib libcfitsio-dev:i386 zlib1g-dev:i386"
case "$1" in
    build) packages=$build ;;
    test) packages="$build $test" ;;
    *) echo "usage: setup-debian.sh build|test" >&2; exit 2 ;;
esac

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
else
    as_root="sudo"
fi
echo "Installing:$missing"
case "$missing" in
    *:i386*)
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            $as_root dpkg --add-architecture i386
        fi ;;
esac
$as_root apt-get update
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
