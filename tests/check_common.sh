# Sourced by the install, package and ZIP checks.

passed=0 failed=0
# check WHAT COMMAND [ARG ...]: runs the command and counts it as passed or,
# naming WHAT, as failed.
check() {
  what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}

# walks_a_tree PROGRAM: PROGRAM runs its command, echoed, in a folder mapped
# as drive C: and then in the one folder below it.
walks_a_tree() {
  tree=$(mktemp -d)
  mkdir "$tree/sub"
  out=$(cd "$tree" && RAMBLE_DRIVE_C="$tree" COMSPEC= "$1" -v 'echo ran')
  rm -rf "$tree"
  expected='C:\->echo ran
ran
C:\sub->echo ran
ran'
  [ "$out" = "$expected" ] || { printf '%s printed:\n%s\n' "$1" "$out"; return 1; }
}
