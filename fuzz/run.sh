#!/bin/sh
# Runs each fuzzer for SECONDS in BUILD_DIR, seeded from the test fixtures.
# A crash fails the run and leaves its input as crash-* in BUILD_DIR.
# usage: run.sh BUILD_DIR SECONDS
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$1"
/usr/bin/python3 "$source_dir/tests/fixtures/make_fixtures.py" fixtures
/usr/bin/python3 "$source_dir/fuzz/seed_corpus.py" fixtures seeds-cards seeds-file
# CFITSIO sizes some of its own allocations by a header's values (a
# table's columns and rows); for an absurd header the allocation fails and
# CFITSIO reports its memory status, as it does outside the sanitizer.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1"
# CFITSIO's open of a gzip file whose last four bytes (the unpacked size)
# are zeros, as those of a file padded with zeros are, reserves 4 GB of
# address space before it unpacks the file into its start: a single
# allocation libFuzzer would stop at by default. What is touched of it
# stays under the limit of resident memory, which still holds.
malloc_limit=8192
# The four run at once, each on a core of its own.
run_target() {
    target=$1
    # Inputs of up to ten cards, and files of up to ten FITS blocks, seeded
    # with the fixture files.
    case $target in
        cards) max_len=800 seeds=seeds-cards ;;
        file | image | table) max_len=28800 seeds=seeds-file ;;
    esac
    mkdir -p "corpus-$target"
    if ! "./fuzz/fuzz_$target" -max_total_time="$2" -max_len="$max_len" -malloc_limit_mb="$malloc_limit" \
            -print_final_stats=1 \
            "corpus-$target" "$seeds" > "fuzz_$target.log" 2>&1; then
        tail -40 "fuzz_$target.log"
        echo "fuzz_$target: crash found"
        return 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "fuzz_$target.log")
    echo "fuzz_$target: $runs runs in $2 s, no crash"
}
for target in cards file image table; do
    run_target "$target" "$2" > "fuzz_$target.result" 2>&1 &
done
wait
failed=0
for target in cards file image table; do
    cat "fuzz_$target.result"
    grep -q "no crash" "fuzz_$target.result" || failed=1
done
exit "$failed"
