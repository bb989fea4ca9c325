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
rm -f "$work/results"/*.json
unset COMSPEC

# Runs the named commands (hyperfine -n pairs) in Rounds rounds, each of
# them once a round, in turn: what else the machine does over minutes then
# slows each of them alike. With -w, each is run once first, unmeasured.
# The rounds go to $work/results/NAME.N.json.
compare() {
  warmup=0
  if [ "$1" = -w ]; then warmup=1; shift; fi
  name=$1 rounds=$2
  shift 2
  i=1
  while [ "$i" -le "$rounds" ]; do
    [ "$i" -gt 1 ] && warmup=0
    hyperfine -N --style basic --warmup "$warmup" --runs 1 \
      --export-json "$work/results/$name.$i.json" "$@" >/dev/null
    i=$((i + 1))
  done
  echo "$name: $rounds rounds"
}

for shape in 2000 20000 70000 deep wide; do
  tree=$work/tree-$shape
  [ -d "$tree" ] || sh "$here/make_tree.sh" "$tree" "$shape"
  cd "$tree"
  # The tree is drive C:, so that the deep tree's paths fit in 255 characters
  # wherever the trees are made.
  export RAMBLE_DRIVE_C="$tree"
  compare -w "walk-$shape" 10 \
    -n ramble "$ramble -e NoSuchFile x" \
    -n find "find . -type d" \
    -n fd "fdfind -t d -u"
  for tool in ramble find; do
    case $tool in
      ramble) set -- "$ramble" -e NoSuchFile x ;;
      find) set -- find . -type d ;;
    esac
    /usr/bin/time -f '%M' -o "$work/results/memory-$tool-$shape.txt" "$@" >/dev/null
  done
  case $shape in
    2000) runs=5 ;;
    20000) runs=3 ;;
    70000) runs=2 ;;
    *) continue ;;
  esac
  compare "each-$shape" "$runs" \
    -n ramble "$ramble true" \
    -n find "find . -type d -exec sh -c true ;" \
    -n fd "fdfind -t d -u -j 1 -x sh -c true"
  compare -w "make-$shape" "$runs" \
    -n ramble "$ramble -m clean true" \
    -n find "find . -type f -name Makefile -execdir grep -q ^clean: {} ; -execdir true ;"
done

python3 "$here/report.py" "$work/results"
