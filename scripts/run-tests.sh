#!/bin/sh
# Runs every suite, those that do not depend on each other at once: the
# normal and the sanitizer modules are built side by side, then one CTest
# run of the normal build runs everything in parallel: its unit tests, the
# build and package checks, and the nine parts of the host suites against
# the normal modules and against the sanitizer's (TEMBRA_SANITIZED_BUILD).
# The timed and safe parts, which time processes against each other, take
# turns on two CTest locks, so that no more than two run at once; the
# longest parts start first. The output ends with every host part's lines:
# each suite's cases, seconds and skips, and the part's summary.
# usage: run-tests.sh BUILD_DIR
set -e
build=${1:-build}
sanitize="$build-sanitize"
cores=$(nproc 2>/dev/null || echo 2)
half=$(( cores > 3 ? cores / 2 : 2 ))
here=$(pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

now() { date +%s; }

# Runs a step in the background, its output and exit status kept in $logs.
start() {
    name=$1
    shift
    ( begun=$(now); status=0; "$@" > "$logs/$name.log" 2>&1 || status=$?
      echo "$status $(( $(now) - begun ))" > "$logs/$name.done" ) &
}

# Shows a finished step's output and time; 1 when it failed.
show() {
    read -r status seconds < "$logs/$1.done"
    cat "$logs/$1.log"
    echo "== $1: $seconds s, $( [ "$status" -eq 0 ] && echo passed || echo "FAILED (exit $status)")"
    [ "$status" -eq 0 ]
}

cmake -S . -B "$sanitize" -DCMAKE_BUILD_TYPE=Debug -DTEMBRA_SANITIZE=ON > "$logs/configure-sanitize.log" 2>&1 ||
    { cat "$logs/configure-sanitize.log"; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEMBRA_SANITIZED_BUILD="$here/$sanitize" \
    > "$logs/configure.log" 2>&1 || { cat "$logs/configure.log"; exit 1; }
start build cmake --build "$build" -j "$half"
start build-sanitize cmake --build "$sanitize" -j "$half"
wait
failed=0
show build || failed=1
show build-sanitize || failed=1
[ "$failed" -eq 0 ] || exit 1

ctest_run() {
    (cd "$build" && ctest --output-on-failure \
        --test-output-size-passed 1000000 --test-output-size-failed 1000000 "$@")
}
start tests ctest_run -j "$cores" --output-junit "$logs/tests.xml"
wait
show tests || failed=1

# Each host part's own lines, from CTest's JUnit report, which holds every
# test's output.
echo "== host suites, one line per suite and part:"
/usr/bin/python3 - "$logs/tests.xml" <<'EOF'
import re, sys
import xml.etree.ElementTree as tree
pattern = re.compile(r"^(test_\w+: \d+ cases.*|\s*(round trip|soak|skipped):.*|\d+ passed, \d+ failed.*)$")
cases = [case for report in sys.argv[1:] for case in tree.parse(report).getroot().iter("testcase")]
for case in sorted(cases, key=lambda case: case.get("name")):
    if not case.get("name").startswith("host_tests"):
        continue
    out = case.find("system-out")
    lines = [line for line in (out.text or "").splitlines() if pattern.match(line)] if out is not None else []
    print("%s (%s s):" % (case.get("name"), case.get("time", "?").split(".")[0]))
    for line in lines:
        print("  " + line)
EOF
exit "$failed"
