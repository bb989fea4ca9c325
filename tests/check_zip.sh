#!/bin/sh
# The ZIP for Windows, unpacked into a scratch folder: the stripped program,
# the README and the manual as plain text, in one folder named for the ZIP;
# with a wine prefix named by RAMBLE_WINEPREFIX, the unpacked program runs.
# Usage: check_zip.sh WINDOWS_BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
set -- "$build"/ramble-*-win64.zip
[ $# -eq 1 ] && [ -f "$1" ] ||
  { echo "no one ZIP in $build: build it with cmake --workflow --preset windows"; exit 1; }
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
name=$(basename "$zip" .zip)

. "$(dirname "$0")/check_common.sh"

(cd "$scratch" && cmake -E tar xf "$zip")
top=$scratch/$name
listed=$(cd "$scratch" && find . -type f | sort | tr '\n' ' ')
check "the ZIP holds [$listed]" \
  test "$listed" = "./$name/README.md ./$name/ramble.exe ./$name/ramble.txt "
check "ramble.exe is a Windows program" \
  sh -c 'test "$(head -c 2 "$1")" = MZ' sh "$top/ramble.exe"
check "ramble.exe is stripped" \
  sh -c '! LC_ALL=C grep -q -a "\.debug_info" "$1"' sh "$top/ramble.exe"
check "the README is the one in the sources" cmp -s "$top/README.md" "$source/README.md"
check "the README names the ZIP" grep -qF "build-windows/$name.zip" "$source/README.md"

# The manual reads as plain text: no overstrikes or escape sequences, the
# name line, and each switch in the list of options.
text=$top/ramble.txt
check "the manual holds only printable text" \
  sh -c '! LC_ALL=C grep -q "[^[:print:][:space:]]" "$1"' sh "$text"
check "the manual's name line" grep -q '^ *ramble - run a command in every directory of a tree$' "$text"
for switch in h v o n l s e M m p d; do
  check "the manual lists -$switch" grep -q "^       -$switch" "$text"
done

if [ -n "${RAMBLE_WINEPREFIX:-}" ]; then
  # Into a file, not a pipe, which a lingering wineserver would hold open.
  (cd "$top" && WINEPREFIX=$RAMBLE_WINEPREFIX WINEDEBUG=-all wine ./ramble.exe -n -v echo hello \
     </dev/null >"$scratch/out" 2>&1) || true
  out=$(tr -d '\r' <"$scratch/out")
  check "the unpacked ramble.exe under wine printed: $out" \
    test "$(printf '%s\n' "$out" | sed -n '1s/.*->//p;2p' | tr '\n' ' ')" = "echo hello hello "
else
  echo "RAMBLE_WINEPREFIX names no wine prefix: ramble.exe is not run"
fi

echo "zip: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
