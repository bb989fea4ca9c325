#!/bin/sh
# The Debian package, unpacked with dpkg-deb into a scratch folder: its name
# and fields, each file where Debian looks for it, and the program and its
# bash, zsh and fish completions run from there.
# Usage: check_deb.sh DEB|BUILD_DIR SOURCE_DIR
# Given a build folder, it first builds the package from it with cpack.
set -eu
deb=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -d "$deb" ]; then
  cpack -G DEB --config "$deb/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; echo "package: 0 passed, 1 failed"; exit 1; }
  set -- "$scratch"/pkg/*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || { echo "cpack made no one .deb: $*"; exit 1; }
  deb=$1
fi

. "$(dirname "$0")/check_common.sh"
field() { dpkg-deb -f "$deb" "$1"; }

root=$scratch/root
dpkg-deb -x "$deb" "$root"
version=$(field Version)

# The program's own version is the package's, with a third part.
banner=$("$root/usr/bin/ramble" -h 2>&1 || true)
program_version=$(printf '%s\n' "$banner" | sed -n 's/^Ramble ver \([0-9.]*\),.*/\1/p')
check "version $version continues the program's $program_version" \
  sh -c 'expr "$1" : "$2\.[0-9][0-9]*\$" >/dev/null' sh "$version" "$(printf '%s' "$program_version" | sed 's/\./\\./g')"
check "file name $(basename "$deb")" \
  test "$(basename "$deb")" = "ramble_${version}_$(field Architecture).deb"
check "the README installs the package by its file name" \
  grep -qF "apt-get install ./build-package/$(basename "$deb")" "$source/README.md"
check "package name" test "$(field Package)" = ramble
check "section" test "$(field Section)" = utils
# The C library, and the C++ runtime where the program does not link it in.
cxx_runtime=no
if objdump -p "$root/usr/bin/ramble" 2>/dev/null | grep -q 'NEEDED *libstdc++'; then cxx_runtime=yes; fi
check "dependencies from the libraries the program links" \
  sh -c 'printf "%s\n" "$1" | grep -q "libc6 (>= " &&
         if [ "$2" = yes ]; then printf "%s\n" "$1" | grep -q "libstdc++6";
         else ! printf "%s\n" "$1" | grep -q "libstdc++6"; fi' \
  sh "$(field Depends)" "$cxx_runtime"

# Everything under /usr, and these in the places Debian's tools look.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' || true)
check "nothing outside /usr: $outside" test -z "$outside"
for f in usr/bin/ramble usr/share/man/man1/ramble.1.gz usr/share/doc/ramble/copyright \
         usr/share/doc/ramble/changelog.gz usr/share/bash-completion/completions/ramble \
         usr/share/zsh/vendor-completions/_ramble usr/share/fish/vendor_completions.d/ramble.fish; do
  check "$f is in the package" test -f "$root/$f"
done
check "the program is stripped" sh -c 'file -b "$1" | grep -q ", stripped"' sh "$root/usr/bin/ramble"
check "the manual page is the one in the sources" \
  sh -c 'gzip -dc "$1" | cmp -s - "$2"' sh "$root/usr/share/man/man1/ramble.1.gz" "$source/doc/ramble.1"
check "the copyright file is the one in the sources" \
  cmp -s "$root/usr/share/doc/ramble/copyright" "$source/packaging/copyright"
check "the changelog's latest entry is this version" \
  sh -c 'gzip -dc "$1" | head -n 1 | grep -q "^ramble ($2) "' sh "$root/usr/share/doc/ramble/changelog.gz" "$version"

check "the unpacked program walks a tree" walks_a_tree "$root/usr/bin/ramble"

# The folders the package puts the zsh and fish completions in are among
# those the shells of this system read by themselves.
if command -v zsh >/dev/null; then
  check "zsh reads /usr/share/zsh/vendor-completions" \
    sh -c 'zsh -f -c "print -l \$fpath" | grep -qx /usr/share/zsh/vendor-completions'
fi
if command -v fish >/dev/null; then
  check "fish reads /usr/share/fish/vendor_completions.d" \
    sh -c 'fish -c "printf \"%s\n\" \$fish_complete_path" | grep -qx /usr/share/fish/vendor_completions.d'
fi

# The completions as the package installs them, each found by its shell.
check "the completions from the package" bash "$source/tests/check_completion.sh" \
  "$root/usr/bin/ramble" "$root/usr/share/bash-completion/completions/ramble" \
  "$root/usr/share/zsh/vendor-completions/_ramble" "$root/usr/share/fish/vendor_completions.d/ramble.fish"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
