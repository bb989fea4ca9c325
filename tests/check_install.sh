#!/bin/sh
# Installs the build into a fresh prefix, as the README says, and runs the
# installed program.
set -eu
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --strip --prefix "$prefix" >/dev/null
for f in bin/ramble share/man/man1/ramble.1.gz share/ramble/ramble.ico \
         share/doc/ramble/copyright share/doc/ramble/changelog.gz \
         share/bash-completion/completions/ramble share/zsh/site-functions/_ramble \
         share/fish/vendor_completions.d/ramble.fish; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
gzip -dc "$prefix/share/man/man1/ramble.1.gz" | cmp -s - "$source/doc/ramble.1" ||
  { echo "the installed manual page is not doc/ramble.1"; exit 1; }
. "$(dirname "$0")/check_common.sh"
walks_a_tree "$prefix/bin/ramble" || exit 1
echo "install: 1 passed, 0 failed"
