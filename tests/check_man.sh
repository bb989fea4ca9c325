#!/bin/sh
# The manual page renders without a warning and documents every switch.
set -eu
page=$1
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
echo "manual page: 1 passed, 0 failed"
