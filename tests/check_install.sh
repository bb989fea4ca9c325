#!/bin/sh
# Installs the build, stripped, under ~/.local of a fresh home, as the README
# says, runs the installed program, and has man and each shell find what the
# README says they find there by themselves (zsh once its fpath names it).
set -eu
build=$1 source=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
prefix=$home/.local
cmake --install "$build" --strip --prefix "$prefix" >/dev/null
for f in bin/ramble share/man/man1/ramble.1.gz share/ramble/ramble.ico \
         share/doc/ramble/copyright share/doc/ramble/changelog.gz \
         share/bash-completion/completions/ramble share/zsh/site-functions/_ramble \
         share/fish/vendor_completions.d/ramble.fish; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
gzip -dc "$prefix/share/man/man1/ramble.1.gz" | cmp -s - "$source/doc/ramble.1" ||
  { echo "the installed manual page is not doc/ramble.1"; exit 1; }
file -b "$prefix/bin/ramble" | grep -q ", stripped" || { echo "the installed program is not stripped"; exit 1; }
. "$(dirname "$0")/check_common.sh"
walks_a_tree "$prefix/bin/ramble" || exit 1

# Only ~/.local/bin on the PATH tells them where to look.
in_home() { env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" "$@"; }
found=$(in_home man -w ramble 2>&1) || true
[ "$found" = "$prefix/share/man/man1/ramble.1.gz" ] || { echo "man -w ramble: $found"; exit 1; }
found=$(in_home bash --norc --noprofile -c '. /usr/share/bash-completion/bash_completion &&
  __load_completion ramble && complete -p ramble' 2>&1) || true
[ "$found" = "complete -F _ramble ramble" ] || { echo "bash found: $found"; exit 1; }
if command -v fish >/dev/null; then
  found=$(in_home fish -c 'complete -C "ramble --vers"' 2>&1 | cut -f1) || true
  [ "$found" = --version ] || { echo "fish offered: $found"; exit 1; }
fi
if command -v zsh >/dev/null; then
  found=$(in_home zsh -f -c 'fpath=(~/.local/share/zsh/site-functions $fpath)
    autoload -Uz compinit && compinit -u -D && print -r -- $_comps[ramble]' 2>&1) || true
  [ "$found" = _ramble ] || { echo "zsh took for ramble: $found"; exit 1; }
fi
echo "install: 1 passed, 0 failed"
