#!/bin/sh
# Compares ramble with find, bfs and fd on generated trees, on the disk and
# on tmpfs, and prints tables of medians and ratios. Needs hyperfine,
# fd-find, bfs, GNU time, strace, a C compiler and python3.
#
#   bench/run.sh [BUILD_DIR]      (default: build)
#
# BENCH_COLD the trees walked cold (default 20000 500000; empty: none),
# BENCH_BEFORE another ramble to walk them beside this one (the program of
# an earlier commit, say; default none).
#
# BENCH_DIR is where the disk's trees go (default /tmp/ramble-bench),
# BENCH_TMPFS the tmpfs's (default /dev/shm/ramble-bench; empty: no tmpfs
# run), BENCH_SHAPES the trees to use (default all of them), BENCH_PARTS the
# comparisons to make (default all: walk each make exclude jobs; jobs times
# commands in parallel against fd -x, xargs -P and GNU parallel where it is
# installed), BENCH_PARALLEL=no leaves GNU parallel out of them (it takes
# minutes on the 20 000-folder tree), BENCH_CPU the
# processor the tools that work on one are held to (default the last one
# this process may use).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
ramble=$build/ramble
disk=${BENCH_DIR:-/tmp/ramble-bench}
tmpfs=${BENCH_TMPFS-/dev/shm/ramble-bench}
shapes=${BENCH_SHAPES:-2000 20000 70000 deep wide forest10 forest100 forest120 make1k make100k make10m}
parts=${BENCH_PARTS:-walk each make exclude jobs}
# The processors this process may use, for the tools that run commands at once.
cpus=$(nproc)
results=$disk/results
mkdir -p "$results"
rm -f "$results"/*.json "$results"/*.txt
unset COMSPEC
# The least a command in every folder can take, for the tables.
cc -O2 -o "$disk/spawn" "$here/spawn.c"

# A process that works on one processor is moved between them by the
# scheduler at will, and on a virtual machine the same walk then takes
# anything from 10 to 15 ms. Held to one, every tool runs on the same one.
cpu=${BENCH_CPU:-$(sed -n 's/^Cpus_allowed_list:.*[-,\t]//p' /proc/self/status)}
pin="taskset -c $cpu"

# compare [-w] NAME ROUNDS [-u NAME COMMAND] -n NAME COMMAND...
# Runs the named commands (hyperfine -n pairs) in ROUNDS rounds, each of
# them once a round, in turn: what else the machine does over minutes then
# slows each of them alike. They are held to one processor; the one after
# -u, which works on many, is not. With -w, each is run once first,
# unmeasured. The rounds go to $results/NAME.N.json (and NAME.N.u.json).
compare() {
  warmup=0
  if [ "$1" = -w ]; then warmup=1; shift; fi
  name=$1 rounds=$2
  shift 2
  free_name=
  if [ "$1" = -u ]; then free_name=$2 free_command=$3; shift 3; fi
  i=1
  while [ "$i" -le "$rounds" ]; do
    [ "$i" -gt 1 ] && warmup=0
    $pin hyperfine -N --style basic --warmup "$warmup" --runs 1 \
      --export-json "$results/$name.$i.json" "$@" >/dev/null
    if [ -n "$free_name" ]; then
      hyperfine -N --style basic --warmup "$warmup" --runs 1 \
        --export-json "$results/$name.$i.u.json" -n "$free_name" "$free_command" >/dev/null
    fi
    i=$((i + 1))
  done
  echo "$name: $rounds rounds"
}

# free NAME ROUNDS -n NAME COMMAND...: as compare, none held to a processor.
free() {
  name=$1 rounds=$2
  shift 2
  i=1
  while [ "$i" -le "$rounds" ]; do
    hyperfine -N --style basic --warmup 0 --runs 1 \
      --export-json "$results/$name.$i.json" "$@" >/dev/null
    i=$((i + 1))
  done
  echo "$name: $rounds rounds"
}

# jobs FS SHAPE: ramble --jobs against the tools that run commands at once,
# with `true` and with a 10 ms command; ramble's speed-up against N; the
# peak memory of --jobs=N beside --jobs=1 with commands that print 1 MB.
jobs() {
  case $2 in
    2000 | deep) runs=3 ;;
    20000) runs=1 ;;
    *) return ;;
  esac
  for job in true 'sleep 0.01'; do
    set -- -n ramble "$ramble --jobs=$cpus $job" \
      -n fd "fdfind -t d -u -x sh -c '$job'" \
      -n xargs "sh -c 'find . -type d -print0 | xargs -0 -P $cpus -n 1 sh -c \"$job\"'"
    if [ "${BENCH_PARALLEL:-yes}" != no ] && command -v parallel >/dev/null; then
      set -- "$@" -n parallel "sh -c 'find . -type d -print0 | parallel -0 -n0 -j $cpus $job'"
    fi
    free "$fs-jobs${job%% *}-$shape" "$runs" "$@"
  done
  set --
  for n in 1 2 4 8 "$cpus"; do
    set -- "$@" -n "ramble-$n" "$ramble --jobs=$n 'sleep 0.01'"
  done
  free "$fs-speedup-$shape" 1 "$@"
  for n in 1 "$cpus"; do
    /usr/bin/time -f '%M' -o "$results/$fs-memory-jobs$n-$shape.txt" \
      "$ramble" --jobs="$n" 'head -c 1000000 /dev/zero' >/dev/null
  done
}

# wants PART: whether BENCH_PARTS asks for it.
wants() {
  case " $parts " in
    *" $1 "*) return 0 ;;
    *) return 1 ;;
  esac
}

for fs in disk tmpfs; do
  case $fs in
    disk) work=$disk ;;
    tmpfs) work=$tmpfs ;;
  esac
  [ -n "$work" ] || continue
  for shape in $shapes; do
    tree=$work/tree-$shape
    [ -d "$tree" ] || sh "$here/make_tree.sh" "$tree" "$shape"
    cd "$tree"
    # The tree is drive C:, so that the deep trees' paths fit in 255
    # characters wherever the trees are made.
    export RAMBLE_DRIVE_C="$tree"
    if wants jobs; then jobs "$fs" "$shape"; fi
    # The makefile trees time the search alone: a rule no makefile holds has
    # every makefile read whole and no command run (grep finds nothing, and
    # ends with status 1).
    case $shape in
      make*)
        if wants make; then
          case $shape in
            make1k) runs=10 ;;
            *) runs=5 ;;
          esac
          compare -w "$fs-grep-$shape" "$runs" -i \
            -n ramble "$ramble -m install true" \
            -n grep "grep -rl --include=Makefile ^install: ."
        fi
        continue
        ;;
    esac
    if wants walk; then
      # --print is the walk alone, each folder's path written out as find,
      # bfs and fd write theirs; fd -j 1 lists on one thread as the others do.
      compare -w "$fs-walk-$shape" 10 \
        -u fd "fdfind -t d -u" \
        -n ramble "$ramble -e NoSuchFile x" \
        -n print "$ramble --print" \
        -n find "find . -type d" \
        -n bfs "bfs . -type d" \
        -n fd1 "fdfind -t d -u -j 1"
      for tool in ramble find; do
        case $tool in
          ramble) set -- "$ramble" -e NoSuchFile x ;;
          find) set -- find . -type d ;;
        esac
        /usr/bin/time -f '%M' -o "$results/$fs-memory-$tool-$shape.txt" "$@" >/dev/null
      done
    fi
    wants each || wants make || continue
    case $shape in
      2000 | deep) runs=5 ;;
      20000) runs=3 ;;
      70000 | wide) runs=2 ;;
      *) continue ;;
    esac
    if wants each; then
      compare "$fs-each-$shape" "$runs" \
        -n ramble "$ramble true" \
        -n find "find . -type d -exec sh -c true ;" \
        -n fd "fdfind -t d -u -j 1 -x sh -c true" \
        -n shell "$disk/spawn $(find . -type d | wc -l)"
    fi
    case $shape in
      deep | wide) continue ;;
    esac
    if wants make; then
      compare -w "$fs-make-$shape" "$runs" \
        -n ramble "$ramble -m clean true" \
        -n find "find . -type f -name Makefile -execdir grep -q ^clean: {} ; -execdir true ;"
    fi
  done
  # --exclude of a folder that holds half the tree, against the whole walk
  # and against a glob that matches nothing, which is tried on every folder.
  if wants exclude; then
    tree=$work/tree-halves
    [ -d "$tree" ] || sh "$here/make_tree.sh" "$tree" halves
    cd "$tree"
    export RAMBLE_DRIVE_C="$tree"
    compare -w "$fs-exclude-halves" 10 \
      -n whole "$ramble --print" \
      -n half "$ramble --print --exclude=b" \
      -n none "$ramble --print --exclude=nosuch"
  fi
done

# Cold walks: the page cache dropped before each run, which only root may
# do; every tool runs free, fd on its threads and ramble with its helpers.
cold=${BENCH_COLD-20000 500000}
if [ -n "$cold" ] && ! { [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 > /proc/sys/vm/drop_caches; }; then
  echo "cold walks left out: the page cache cannot be dropped here (run as root)" |
    tee "$results/cold-skipped.txt"
  cold=
fi
for shape in $cold; do
  tree=$disk/tree-$shape
  [ -d "$tree" ] || sh "$here/make_tree.sh" "$tree" "$shape"
  cd "$tree"
  export RAMBLE_DRIVE_C="$tree"
  set -- -n ramble "$ramble -e NoSuchFile x" -n fd "fdfind -t d -u"
  if [ -n "${BENCH_BEFORE:-}" ]; then set -- "$@" -n before "$BENCH_BEFORE -e NoSuchFile x"; fi
  case $shape in
    500000) rounds=2 ;;
    *) rounds=5 ;;
  esac
  i=1
  while [ "$i" -le "$rounds" ]; do
    hyperfine -N --style basic --runs 1 --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'" \
      --export-json "$results/disk-cold-$shape.$i.json" "$@" >/dev/null
    i=$((i + 1))
  done
  echo "disk-cold-$shape: $rounds rounds"
done

sh "$here/syscalls.sh" "$ramble" > "$results/syscalls.txt"
python3 "$here/report.py" "$results"
