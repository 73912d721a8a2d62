#!/bin/sh
# Configures a build as a user without the test tools would, with CMake kept
# from finding GoogleTest: the configure succeeds, says what it leaves out,
# and the modules are still there to build.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S "$top" -B "$scratch" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$scratch/configure.log" 2>&1 || {
    cat "$scratch/configure.log"; echo "configure without GoogleTest failed"; exit 1; }
grep -q "GoogleTest not found: the unit tests and the 32-bit build check are left out" "$scratch/configure.log" || {
    cat "$scratch/configure.log"; echo "no message on the tests left out"; exit 1; }
tests=$(cd "$scratch" && ctest -N)
if echo "$tests" | grep -q -e unit_tests -e lp32_build; then
    echo "$tests"; echo "tests that need GoogleTest are still listed"; exit 1
fi
cmake --build "$scratch" --target help | grep pixload > /dev/null || { echo "no pixload target"; exit 1; }
echo "configures without GoogleTest"
