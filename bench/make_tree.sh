#!/bin/sh
# make_tree.sh DIR COUNT: a tree of COUNT folders below DIR, twelve to a
# parent, each with a text file, and a Makefile with a clean rule in every
# seventh folder.
# make_tree.sh DIR deep: a chain of 100 folders, each holding 20 leaves.
# make_tree.sh DIR wide: one folder holding 50 000 leaves.
# make_tree.sh DIR forestN: chains N folders deep, about 21 000 folders in
# all, each chain's top beside the others: the same work at another depth.
# make_tree.sh DIR halves: two folders, a and b, each a tree of 20 000 as
# above: --exclude=b leaves out half of it.
# make_tree.sh DIR make1k, make100k or make10m: 2 000, 500 or 20 folders,
# twelve to a parent, each with a Makefile of 1 KB, 100 KB or 10 MB whose
# last line is its only rule line, "clean:".
set -eu
dir=$1
shape=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

# make_folders N: N folders, twelve to a parent, their paths in .folders.
make_folders() {
  awk -v n="$1" 'BEGIN {
    path[0] = "."
    for (i = 1; i <= n; i++) {
      path[i] = path[int((i - 1) / 12)] "/d" i
      print path[i]
    }
  }' > .folders
  xargs mkdir < .folders
}

case $shape in
  halves)
    sh "$0" "$dir/a" 20000
    sh "$0" "$dir/b" 20000
    exit 0
    ;;
  deep)
    awk 'BEGIN {
      path = "."
      for (level = 1; level <= 100; level++) {
        for (leaf = 1; leaf <= 20; leaf++) print path "/leaf" leaf
        path = path "/c"
        print path
      }
    }' > .folders
    # each chain folder before its leaves, so that mkdir finds the parent
    awk '{ print length($0) "\t" $0 }' .folders | sort -n | cut -f2- | xargs mkdir
    ;;
  wide)
    seq -f 'w%g' 50000 | xargs mkdir
    rm -f .folders
    exit 0
    ;;
  forest*)
    depth=${shape#forest}
    awk -v depth="$depth" 'BEGIN {
      chains = int(21000 / depth + 0.5)
      for (c = 1; c <= chains; c++) {
        path = "./c" c
        for (level = 2; level <= depth; level++) path = path "/x"
        print path
      }
    }' | xargs mkdir -p
    exit 0
    ;;
  make*)
    case $shape in
      make1k) n=2000 size=1000 ;;
      make100k) n=500 size=100000 ;;
      make10m) n=20 size=10000000 ;;
    esac
    make_folders "$n"
    # lines of a makefile, a target and its recipe, up to the size
    awk -v size="$size" 'BEGIN {
      for (i = 1; bytes + 60 < size; i++) {
        line = sprintf("target%d: dependency.o other.o\n\t$(CC) -o $@ $^\n", i)
        printf "%s", line
        bytes += length(line)
      }
      print "clean:"
    }' > .makefile
    while read -r f; do cp .makefile "$f/Makefile"; done < .folders
    rm .makefile
    ;;
  *)
    make_folders "$shape"
    sed 's|$|/notes.txt|' .folders | xargs touch
    awk 'NR % 7 == 0' .folders | while read -r f; do
      printf 'all:\n\ttrue\n\nclean:\n\trm -f *.o\n' > "$f/Makefile"
    done
    ;;
esac
rm .folders
