#!/bin/sh
# syscalls.sh RAMBLE: the system calls ramble makes for a folder, counted by
# strace over trees that differ in one kind of folder only, 1 000 of them:
# a leaf, a folder with a subfolder, a leaf whose Makefile lacks the rule.
# Prints "what: calls" lines.
set -eu
ramble=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=1000

# count TREE SWITCHES...: the calls of a run of ramble in TREE.
count() {
  tree=$1
  shift
  (cd "$tree" && RAMBLE_DRIVE_C="$tree" strace -c -o "$work/count" "$ramble" "$@" >/dev/null)
  awk '$NF == "total" { print $4 }' "$work/count"
}

mkdir -p "$work/none/S" "$work/leaves/S" "$work/parents/S" "$work/makefiles/S"
i=1
while [ "$i" -le "$n" ]; do
  mkdir "$work/leaves/S/l$i" "$work/parents/S/p$i" "$work/parents/S/p$i/l" "$work/makefiles/S/l$i"
  printf 'all:\n\ttrue\n' > "$work/makefiles/S/l$i/Makefile"
  i=$((i + 1))
done

none=$(count "$work/none/S" -e NoSuchFile x)
leaves=$(count "$work/leaves/S" -e NoSuchFile x)
parents=$(count "$work/parents/S" -e NoSuchFile x)
# Per folder, to the nearest call: under strace a folder takes long enough
# for the read-ahead to start, whose few dozen calls of the walk's thread
# in a run (its threads, a futex now and then) are no folder's.
echo "a leaf, the walk alone: $(((leaves - none + n / 2) / n))"
echo "a folder with a subfolder, the walk alone: $(((parents - leaves + n / 2) / n))"
# Where there is no makefile, the calls that name it are all there is of
# the check; where there is one, what it adds to that.
leaves=$(count "$work/leaves/S" -m clean true)
makefiles=$(count "$work/makefiles/S" -m clean true)
(cd "$work/leaves/S" && RAMBLE_DRIVE_C="$work/leaves/S" strace -o "$work/trace" "$ramble" -m clean true >/dev/null)
absent=$(($(grep -c '"Makefile"' "$work/trace") / n))
echo "a makefile check where the file exists: $(((makefiles - leaves + n / 2) / n + absent))"
echo "a makefile check where it does not: $absent"
