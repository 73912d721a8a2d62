#!/bin/sh
# Runs every suite, those that do not depend on each other at once: the
# normal and the sanitizer modules are built side by side, then CTest runs
# the normal build's tests in parallel (unit tests, the three parts of both
# host suites, the build and package checks) while the sanitizer build's
# host suites run their untimed parts, then the sanitizer build's timed
# parts run side by side. No more than two timed parts run at once: their
# kill points and concurrency cases time processes against each other. Each
# part's output is shown whole once it is done, with how long it took; the
# host suites' own summaries close the output.
# usage: run-tests.sh BUILD_DIR
set -e
build=${1:-build}
sanitize="$build-sanitize"
cores=$(nproc 2>/dev/null || echo 2)
half=$(( cores > 3 ? cores / 2 : 2 ))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

now() { date +%s; }

# Runs a part in the background, its output and exit status kept in $logs.
start() {
    name=$1
    shift
    ( begun=$(now); status=0; "$@" > "$logs/$name.log" 2>&1 || status=$?
      echo "$status $(( $(now) - begun ))" > "$logs/$name.done" ) &
}

# Shows a finished part's output and time; 1 when it failed.
show() {
    read -r status seconds < "$logs/$1.done"
    cat "$logs/$1.log"
    echo "== $1: $seconds s, $( [ "$status" -eq 0 ] && echo passed || echo "FAILED (exit $status)")"
    [ "$status" -eq 0 ]
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$logs/configure.log" 2>&1 || { cat "$logs/configure.log"; exit 1; }
cmake -S . -B "$sanitize" -DCMAKE_BUILD_TYPE=Debug -DTEMBRA_SANITIZE=ON > "$logs/configure-sanitize.log" 2>&1 ||
    { cat "$logs/configure-sanitize.log"; exit 1; }
start build cmake --build "$build" -j "$half"
start build-sanitize cmake --build "$sanitize" -j "$half"
wait
failed=0
show build || failed=1
show build-sanitize || failed=1
[ "$failed" -eq 0 ] || exit 1

# The host suites' figures and summaries, one line per part, from CTest's
# log of each run named: a copy of the build's LastTest.log, which the next
# run in the same build replaces.
summary() {
    for run in "$@"; do
        grep -h -E '^ *(round trip|soak):|^[0-9]+ passed, [0-9]+ failed' "$logs/$run.ctest" || true
    done
}

# Runs CTest in a build with the arguments given, and keeps its log as
# $logs/NAME.ctest.
ctest_in() {
    ctest_folder=$1
    ctest_name=$2
    shift 2
    ctest_status=0
    (cd "$ctest_folder" && ctest "$@") || ctest_status=$?
    cp "$ctest_folder/Testing/Temporary/LastTest.log" "$logs/$ctest_name.ctest" 2>/dev/null || true
    return "$ctest_status"
}

start tests ctest_in "$build" tests -j "$cores" --output-on-failure
start sanitizer-untimed ctest_in "$sanitize" sanitizer-untimed -j 4 --output-on-failure -R 'host_tests.*_(writes|reads)'
wait
show tests || failed=1
show sanitizer-untimed || failed=1
start sanitizer-timed ctest_in "$sanitize" sanitizer-timed -j 2 --output-on-failure -R 'host_tests.*_timed'
wait
show sanitizer-timed || failed=1
echo "== host suites of the normal build, one line per part:"
summary tests
echo "== host suites of the sanitizer build:"
summary sanitizer-untimed sanitizer-timed
exit "$failed"
