#!/bin/sh
# Makes the Octave package archive, installs it with pkg into a temporary
# prefix, loads it and calls each function once.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
archive=$(sh "$top/packaging/make_dist.sh" "$scratch/dist")
mkdir -p "$scratch/prefix"
octave-cli --norc --quiet --no-window-system --eval "
  pkg prefix $scratch/prefix $scratch/prefix;
  pkg local_list $scratch/prefix/octave_packages;
  pkg install $archive;
  pkg load tembra;
  addpath('$top/tests/package');
  smoke(fullfile('$scratch/prefix', '$(basename "$archive" .tar.gz)'));
  pkg unload tembra;
  pkg uninstall tembra;"
