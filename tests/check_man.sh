#!/bin/sh
# The manual page renders without a warning and documents every switch; it
# and the README document every long option that the program's --help lists
# (from the program's own table), and the manual no other.
# Usage: check_man.sh PAGE PROGRAM README
set -eu
page=$1 program=$2 readme=$3
warnings=$(groff -man -ww -z "$page" 2>&1) || { printf '%s\n' "$warnings"; exit 1; }
if [ -n "$warnings" ]; then
  printf 'groff warnings:\n%s\n' "$warnings"
  exit 1
fi
for switch in h v o n l s e M m p d; do
  grep -q "^\.B[IR]* \\\\-$switch\\b" "$page" || { echo "switch -$switch is not documented"; exit 1; }
done
for code in d p i s m r %; do
  grep -q "^\.B %$code\$" "$page" || { echo "special argument %$code is not documented"; exit 1; }
done
# The version that --version prints is the one the page names.
version=$("$program" --version | head -n 1)
grep -qxF ".BR \"$version\" ," "$page" || { echo "the manual does not name $version"; exit 1; }
# Each as --name, or --name= where it takes a value.
in_help=$("$program" --help | sed -n '/^Long options/,$ s/^  \(--[a-z0-9-]*=\{0,1\}\).*/\1/p' | LC_ALL=C sort)
in_page=$(sed -n '/^\.SH EXTENSIONS/,/^\.SH /p' "$page" | awk 'after_tp { print } { after_tp = $0 == ".TP" }' |
  sed 's/\\-/-/g' | sed -n 's/^\.BI\{0,1\} \(--[a-z0-9-]*=\{0,1\}\).*/\1/p' | LC_ALL=C sort)
if [ -z "$in_help" ] || [ "$in_help" != "$in_page" ]; then
  echo "the long options of --help and of the manual's EXTENSIONS differ:"
  printf 'in --help: %s\nin the manual: %s\n' "$(echo $in_help)" "$(echo $in_page)"
  exit 1
fi
section=$(sed -n '/^## Beyond the OS\/2 switches/,/^## /p' "$readme")
for option in $in_help; do
  name=${option%=}
  printf '%s\n' "$section" | grep -qE -- "$name([^a-z0-9-]|\$)" ||
    { echo "option $name is not in the README's Beyond the OS/2 switches"; exit 1; }
done
echo "manual page: 1 passed, 0 failed"
