#!/usr/bin/env bash
# mirror-check.sh EXAMPLE
# Runs the example's two ends over a Unix socket, as in two terminals: the
# source listening, the copy connecting. Fails unless both end in step.
set -euo pipefail
example=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$example" --listen "$dir/socket" >"$dir/source.out" 2>&1 &
source=$!
for _ in $(seq 100); do
  [[ -S $dir/socket ]] && break
  sleep 0.1
done
copy=0
"$example" --connect "$dir/socket" >"$dir/copy.out" 2>&1 || copy=$?
status=0
wait "$source" || status=$?

sed -n '/^source: /p' "$dir/source.out"
sed -n '/^copy\( at\|:\| in\| DIVERGED\)/p' "$dir/copy.out"
echo "source exit $status, copy exit $copy"
((status == 0 && copy == 0))
