#!/bin/sh
# Compiles the seven modules with tembra_build, the host's own mex command,
# into a temporary folder and calls each function once.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
octave-cli --norc --quiet --no-window-system --eval "
  addpath('$top/inst');
  tembra_build('outdir', '$scratch');
  copyfile('$top/inst/pixload.m', '$scratch');
  addpath('$scratch');
  addpath('$top/tests/package');
  smoke('$scratch');"
