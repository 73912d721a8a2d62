#!/bin/sh
# Asserts that every module exports exactly one symbol, mexFunction.
dir=$1
shift
status=0
for module in "$@"; do
    file="$dir/$module.mex"
    if [ ! -f "$file" ]; then
        echo "missing module: $file"
        status=1
        continue
    fi
    exported=$(nm -D --defined-only "$file" | awk '{print $NF}' | sort | tr '\n' ' ')
    if [ "$exported" != "mexFunction " ]; then
        echo "$module exports: $exported"
        status=1
    fi
done
[ $status -eq 0 ] && echo "every module exports only mexFunction"
exit $status
