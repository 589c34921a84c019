#!/usr/bin/env bash
# check-api-reference.sh TOOL FILE
# Fails when FILE (the committed API reference) is not what TOOL writes from
# the current tables, and shows the difference.
set -euo pipefail
tool=$1 file=$2
if ! diff -u "$file" <("$tool"); then
  echo "FAIL: $file is not current; rewrite it with: cmake --build <build dir> --target api-reference" >&2
  exit 1
fi
echo "$file is current"
