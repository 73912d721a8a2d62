#!/bin/sh
# Asserts that every module exports exactly one symbol: mexFunction for a
# MEX module (SUFFIX mex), the loader's entry G<name> for a native one
# (SUFFIX oct).
# usage: check_exports.sh DIR SUFFIX MODULE...
dir=$1
suffix=$2
shift 2
status=0
for module in "$@"; do
    file="$dir/$module.$suffix"
    if [ ! -f "$file" ]; then
        echo "missing module: $file"
        status=1
        continue
    fi
    if [ "$suffix" = oct ]; then
        entry="G$module"
    else
        entry=mexFunction
    fi
    exported=$(nm -D --defined-only "$file" | awk '{print $NF}' | sort | tr '\n' ' ')
    if [ "$exported" != "$entry " ]; then
        echo "$module exports: $exported"
        status=1
    fi
done
[ $status -eq 0 ] && echo "every .$suffix module exports only its entry point"
exit $status
