#!/bin/sh
# Installs the Debian packages that building and testing need, when missing.
# The i386 packages build the library with a 32-bit long, as on 32-bit Windows.
set -e
packages="octave liboctave-dev libcfitsio-dev cmake g++ make pkg-config libgtest-dev
          python3-astropy fitsverify clang libclang-rt-dev g++-multilib libcfitsio-dev:i386"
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
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $as_root dpkg --add-architecture i386
fi
$as_root apt-get update
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
