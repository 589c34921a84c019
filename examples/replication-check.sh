#!/usr/bin/env bash
# replication-check.sh PAGE_MD SOURCE COPY
# Runs the session that docs/replication.md shows, over a Unix socket: the
# source; a first copy, which catches up, hears a change and is killed; a
# change while no copy is there; a second copy, which catches up with both
# changes and hears a third; then the end of the source's input ends it.
# Fails unless what each copy prints is the page's block after
# "<!-- output: first copy -->" and "<!-- output: second copy -->", both
# programs exit 0, and the source removes its socket.
set -euo pipefail
page=$1 source=$2 copy=$3
dir=$(mktemp -d)
source "$(dirname "$0")/check-lib.sh"

# Starts a copy that writes to $dir/$1.out (without the source's input),
# its pid in copyPid, and waits until it has caught up with checkpoint $2.
startCopy() {
  "$copy" "$dir/socket" >"$dir/$1.out" 2>&1 3>&- &
  copyPid=$!
  started "$copyPid"
  await "$dir/$1.out" "^copy: caught up with checkpoint $2:"
}

mkfifo "$dir/input"
"$source" "$dir/socket" <"$dir/input" >"$dir/source.out" 2>&1 &
source=$!
started "$source"
exec 3>"$dir/input"
awaitSocket "$dir/socket"

startCopy first 1
first=$copyPid
echo >&3
await "$dir/first.out" "^copy: caught up with checkpoint 2:"
kill -9 "$first"
wait "$first" 2>/dev/null || true
await "$dir/source.out" "^source: the copy went away"
echo >&3
await "$dir/source.out" "^source: change 2"

startCopy second 3
second=$copyPid
echo >&3
await "$dir/second.out" "^copy: caught up with checkpoint 4:"
exec 3>&-

status=0
wait "$source" || status=$?
copyStatus=0
wait "$second" || copyStatus=$?
((status == 0)) || fail "the source exited $status"
((copyStatus == 0)) || fail "the second copy exited $copyStatus"
[[ ! -e $dir/socket ]] || fail "the source left its socket"
for which in first second; do
  diff -u <(block "$page" "<!-- output: $which copy -->") "$dir/$which.out" ||
    fail "what the $which copy printed differs from $page (diff above)"
done
cat "$dir/source.out"
echo PASS
