#!/bin/sh
# Checks that each manual page given renders with groff without a single warning.
#
# Usage: lint-man.sh PAGE...
#
# The pages are UTF-8 (-K utf8 runs preconv) and hold Japanese text, which only the utf8 device
# has glyphs for. -ww enables every warning, so a page that prints anything fails.
set -u

if ! command -v groff >/dev/null 2>&1; then
  echo "lint-man.sh: groff is not installed (Debian package groff-base)" >&2
  exit 1
fi
if [ "$#" -eq 0 ]; then
  echo "usage: lint-man.sh PAGE..." >&2
  exit 2
fi

status=0
for page in "$@"; do
  if ! output=$(groff -man -ww -z -K utf8 -Tutf8 "$page" 2>&1); then
    echo "$page: groff failed" >&2
    status=1
  fi
  if [ -n "$output" ]; then
    printf '%s\n' "$output" >&2
    status=1
  fi
done
exit "$status"
