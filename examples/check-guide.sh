#!/usr/bin/env bash
# Checks that the user's guide shows the guide program as it is and the output
# it prints: the fenced block after the line "<!-- program -->" in the guide
# must be the program's source, and the block after "<!-- output -->" what the
# built program prints.
#
# check-guide.sh GUIDE_MD SOURCE PROGRAM
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 GUIDE_MD SOURCE PROGRAM" >&2
  exit 2
fi
guide=$1 source=$2 program=$3

# The lines of the fenced block that follows the marker line $1.
block() {
  awk -v marker="$1" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$guide"
}

status=0
if ! diff -u <(block "<!-- program -->") "$source"; then
  echo "FAIL: the program in $guide differs from $source (diff above)" >&2
  status=1
fi
if ! diff -u <(block "<!-- output -->") <("$program"); then
  echo "FAIL: the output in $guide differs from what the program prints (diff above)" >&2
  status=1
fi
exit $status
