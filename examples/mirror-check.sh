#!/usr/bin/env bash
# mirror-check.sh EXAMPLE
# Runs the example's two ends over a Unix socket, as in two terminals: the
# source listening; a first copy, which follows the whole script and is then
# killed; a second copy, which gets the whole state and waits; then SIGTERM
# ends the source. Fails unless every checkpoint of both copies was in step,
# the second copy's state is the first one's last, the source exited 0 and
# removed its socket, and the second copy ended on the source's goodbye.
set -euo pipefail
example=$1
dir=$(mktemp -d)
source "$(dirname "$0")/check-lib.sh"

# The copy's state at its last checkpoint: its dump without what it heard.
lastState() {
  awk '/^copy at checkpoint/ { block = ""; next }
       /^  heard / || /^copy/ { next }
       { block = block $0 "\n" }
       END { printf "%s", block }' "$1"
}

"$example" --listen "$dir/socket" >"$dir/source.out" 2>&1 &
source=$!
started "$source"
await "$dir/source.out" "^source: waiting for a copy"

"$example" --connect "$dir/socket" >"$dir/first.out" 2>&1 &
first=$!
started "$first"
await "$dir/source.out" "^source: the script is done"
await "$dir/first.out" "^copy at checkpoint 6 "
await "$dir/first.out" "^copy in step"
kill -9 "$first"
wait "$first" 2>/dev/null || true
await "$dir/source.out" "^source: the copy went away"

"$example" --connect "$dir/socket" >"$dir/second.out" 2>&1 &
second=$!
started "$second"
await "$dir/second.out" "^copy in step"

kill -TERM "$source"
status=0
wait "$source" || status=$?
copy=0
wait "$second" || copy=$?

sed -n '/^source: /p' "$dir/source.out"
sed -n '/^copy\( at\|:\| in\| DIVERGED\)/p' "$dir/second.out"
echo "source exit $status, second copy exit $copy"
((status == 0)) || fail "the source exited $status"
((copy == 0)) || fail "the second copy exited $copy"
[[ ! -e $dir/socket ]] || fail "the source left its socket"
! grep -q "DIVERGED" "$dir"/*.out || fail "a copy diverged"
grep -q "^copy: the source said goodbye" "$dir/second.out" || fail "the second copy heard no goodbye"
[[ "$(lastState "$dir/first.out")" == "$(lastState "$dir/second.out")" ]] ||
  fail "the second copy's state differs from the first one's last"
echo "PASS"
