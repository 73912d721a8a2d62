#!/bin/sh
# Compiles the seven modules with tembra_build, the host's own mex command,
# into a temporary folder and checks what a user of it meets.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
octave-cli --norc --quiet --no-window-system --eval "
  addpath('$top/inst');
  addpath('$top/tests/package');
  addpath('$top/tests/host');
  check_tembra_build('$scratch');"
