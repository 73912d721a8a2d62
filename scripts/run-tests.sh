#!/bin/sh
# Runs every suite, those that do not depend on each other at once: the
# normal and the sanitizer modules are built side by side, then CTest runs
# the normal build's tests in parallel (unit tests, the four parts of both
# host suites, the build and package checks) while the sanitizer build's
# host suites run their untimed parts; once the normal build's tests are
# done, the sanitizer build's timed parts (kills, timed) run beside the
# untimed ones that are left. No more than two timed parts run at once:
# their kill points and concurrency cases time processes against each
# other. Each part's output is shown whole once it is done, with how long
# it took; the host suites' own lines (a suite's cases, seconds and skips,
# a part's summary) close the output.
# usage: run-tests.sh BUILD_DIR
set -e
build=${1:-build}
sanitize="$build-sanitize"
cores=$(nproc 2>/dev/null || echo 2)
half=$(( cores > 3 ? cores / 2 : 2 ))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

now() { date +%s; }

# Runs a part in the background, its output and exit status kept in $logs;
# $started is the process of the last part started.
start() {
    name=$1
    shift
    ( begun=$(now); status=0; "$@" > "$logs/$name.log" 2>&1 || status=$?
      echo "$status $(( $(now) - begun ))" > "$logs/$name.done" ) &
    started=$!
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

# The host suites' lines, from CTest's JUnit report of each run named,
# which holds every test's output: two runs share the sanitizer build, and
# its LastTest.log.
summary() {
    for run in "$@"; do
        grep -h -o -E '^test_[a-z_]+: [0-9]+ cases.*|^ *(round trip|soak|skipped):.*|^[0-9]+ passed, [0-9]+ failed.*' \
            "$logs/$run.xml" | sed 's/&apos;/'"'"'/g; s/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' || true
    done
}

# Runs CTest in a build with the arguments given, its JUnit report kept as
# $logs/NAME.xml.
ctest_in() {
    ctest_folder=$1
    ctest_name=$2
    shift 2
    (cd "$ctest_folder" && ctest --output-junit "$logs/$ctest_name.xml" --test-output-size-passed 1000000 \
        --test-output-size-failed 1000000 "$@")
}

start tests ctest_in "$build" tests -j "$cores" --output-on-failure
tests=$started
start sanitizer-untimed ctest_in "$sanitize" sanitizer-untimed -j 4 --output-on-failure -R 'host_tests.*_(writes|reads)'
untimed=$started
wait "$tests" || true
show tests || failed=1
start sanitizer-timed ctest_in "$sanitize" sanitizer-timed -j 2 --output-on-failure -R 'host_tests.*_(kills|timed)'
wait "$untimed" || true
show sanitizer-untimed || failed=1
wait
show sanitizer-timed || failed=1
echo "== host suites of the normal build, one line per suite and part:"
summary tests
echo "== host suites of the sanitizer build:"
summary sanitizer-untimed sanitizer-timed
exit "$failed"
