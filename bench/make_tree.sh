#!/bin/sh
# make_tree.sh DIR COUNT: a tree of COUNT folders below DIR, twelve to a
# parent, each with a text file, and a Makefile with a clean rule in every
# seventh folder.
set -eu
dir=$1
count=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
awk -v n="$count" 'BEGIN {
  path[0] = "."
  for (i = 1; i <= n; i++) {
    path[i] = path[int((i - 1) / 12)] "/d" i
    print path[i]
  }
}' > .folders
xargs mkdir < .folders
sed 's|$|/notes.txt|' .folders | xargs touch
awk 'NR % 7 == 0' .folders | while read -r f; do
  printf 'all:\n\ttrue\n\nclean:\n\trm -f *.o\n' > "$f/Makefile"
done
rm .folders
