#!/bin/sh
# Installs the build into a fresh prefix and runs the installed program.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/ramble share/man/man1/ramble.1 share/ramble/ramble.ico \
         share/bash-completion/completions/ramble share/zsh/site-functions/_ramble \
         share/fish/vendor_completions.d/ramble.fish; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
mkdir "$prefix/work" "$prefix/work/sub"
out=$(cd "$prefix/work" && RAMBLE_DRIVE_C="$prefix/work" COMSPEC= "$prefix/bin/ramble" -v 'echo ran')
expected='C:\->echo ran
ran
C:\sub->echo ran
ran'
if [ "$out" != "$expected" ]; then
  printf 'installed program printed:\n%s\n' "$out"
  exit 1
fi
echo "install: 1 passed, 0 failed"
