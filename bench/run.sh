#!/bin/sh
# Compares ramble with find and fd on generated trees and prints a table of
# medians and ratios. Needs hyperfine, fd-find, GNU time and python3.
#
#   bench/run.sh [BUILD_DIR]      (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
ramble=$build/ramble
work=${BENCH_DIR:-/tmp/ramble-bench}
mkdir -p "$work/results"
unset COMSPEC

for size in 2000 20000 70000; do
  tree=$work/tree-$size
  [ -d "$tree" ] || sh "$here/make_tree.sh" "$tree" "$size"
  case $size in
    2000) runs=5 ;;
    20000) runs=3 ;;
    *) runs=2 ;;
  esac
  cd "$tree"
  hyperfine -N --warmup 1 --runs 10 --export-json "$work/results/walk-$size.json" \
    -n ramble "$ramble -e NoSuchFile x" \
    -n find "find . -type d" \
    -n fd "fdfind -t d -u"
  hyperfine -N --runs "$runs" --export-json "$work/results/each-$size.json" \
    -n ramble "$ramble true" \
    -n find "find . -type d -exec sh -c true ;" \
    -n fd "fdfind -t d -u -j 1 -x sh -c true"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/results/make-$size.json" \
    -n ramble "$ramble -m clean true" \
    -n find "find . -type f -name Makefile -execdir grep -q ^clean: {} ; -execdir true ;"
  /usr/bin/time -f '%M' -o "$work/results/memory-$size.txt" "$ramble" -e NoSuchFile x
done

python3 "$here/report.py" "$work/results"
