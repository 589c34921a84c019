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
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for out in "$dir"/*.out; do
    echo "--- $out" >&2
    cat "$out" >&2
  done
  exit 1
}

# Waits up to ten seconds for a line matching $2 in file $1.
await() {
  for _ in $(seq 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line '$2' in $1"
}

# The lines of the fenced block that follows the marker line $1.
block() {
  awk -v marker="$1" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$page"
}

mkfifo "$dir/input"
"$source" "$dir/socket" <"$dir/input" >"$dir/source.out" 2>&1 &
pids+=($!)
source=$!
exec 3>"$dir/input"
for _ in $(seq 200); do
  [[ -S $dir/socket ]] && break
  sleep 0.05
done

"$copy" "$dir/socket" >"$dir/first.out" 2>&1 3>&- &
first=$!
pids+=("$first")
await "$dir/first.out" "^copy: caught up with checkpoint 1:"
echo >&3
await "$dir/first.out" "^copy: caught up with checkpoint 2:"
kill -9 "$first"
await "$dir/source.out" "^source: the copy went away"
echo >&3
await "$dir/source.out" "^source: change 2"

"$copy" "$dir/socket" >"$dir/second.out" 2>&1 3>&- &
second=$!
pids+=("$second")
await "$dir/second.out" "^copy: caught up with checkpoint 3:"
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
for copy in first second; do
  if ! diff -u <(block "<!-- output: $copy copy -->") "$dir/$copy.out"; then
    fail "what the $copy copy printed differs from $page (diff above)"
  fi
done
cat "$dir/source.out"
echo PASS
