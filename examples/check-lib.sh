# The helpers of the example's check scripts, which source this file. A
# script sets `dir` (its temporary folder, whose *.out files fail() shows)
# and starts its processes with `started PID`; they are killed at its exit.

pids=()
started() { pids+=("$1"); }
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n ${dir:-} ]]; then rm -rf "$dir"; fi
}
trap cleanup EXIT

# Says what failed, shows every output in $dir and ends the script.
fail() {
  echo "FAIL: $*" >&2
  for out in "$dir"/*.out; do
    [[ -e $out ]] || continue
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

# Waits up to ten seconds for a socket at $1.
awaitSocket() {
  for _ in $(seq 200); do
    [[ -S $1 ]] && return 0
    sleep 0.05
  done
  fail "no socket at $1"
}

# The lines of the fenced block that follows the line $2 in the page $1.
block() {
  awk -v marker="$2" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$1"
}
