#!/usr/bin/env bash
# Checks that a page of the documentation shows its programs as they are.
#
# check-guide.sh GUIDE_MD SOURCE PROGRAM
#   The fenced block after the line "<!-- program -->" must be SOURCE, and
#   the block after "<!-- output -->" what PROGRAM prints.
# check-guide.sh --sources PAGE_MD SOURCE...
#   For each SOURCE, the block after the line "<!-- program: NAME -->", NAME
#   its file name, must be SOURCE.
set -euo pipefail

usage() {
  echo "usage: $0 GUIDE_MD SOURCE PROGRAM | $0 --sources PAGE_MD SOURCE..." >&2
  exit 2
}
if [[ ${1:-} == --sources ]]; then
  (($# >= 3)) || usage
  mode=sources guide=$2
  shift 2
  sources=("$@")
else
  (($# == 3)) || usage
  mode=program guide=$1 source=$2 program=$3
fi

source "$(dirname "$0")/check-lib.sh"

status=0
if [[ $mode == sources ]]; then
  for source in "${sources[@]}"; do
    marker="<!-- program: $(basename "$source") -->"
    if ! grep -qxF -- "$marker" "$guide"; then
      echo "FAIL: $guide has no line \"$marker\"" >&2
      status=1
    elif ! diff -u <(block "$guide" "$marker") "$source"; then
      echo "FAIL: the program in $guide differs from $source (diff above)" >&2
      status=1
    fi
  done
  exit $status
fi
if ! diff -u <(block "$guide" "<!-- program -->") "$source"; then
  echo "FAIL: the program in $guide differs from $source (diff above)" >&2
  status=1
fi
if ! diff -u <(block "$guide" "<!-- output -->") <("$program"); then
  echo "FAIL: the output in $guide differs from what the program prints (diff above)" >&2
  status=1
fi
exit $status
