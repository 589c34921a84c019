#!/usr/bin/env bash
# check-test-names.sh CTEST BUILD_DIR
# Checks the names of the build's tests: each at most 110 characters (so that
# a line of ctest's output stays within 160), none carrying a printed
# parameter, a type as a compiler spells it or an address, and every instance
# of a parameterized or typed test named by its row or type rather than by
# its index.
set -euo pipefail
ctest=$1
build=$2
names=$("$ctest" --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
count=$(wc -l <<<"$names")
if [[ $count -lt 100 ]]; then
  echo "only $count tests listed" >&2
  exit 1
fi
status=0
report() {
  echo "$1:" >&2
  sed 's/^/  /' >&2
  status=1
}
long=$(awk 'length > 110' <<<"$names")
[[ -z $long ]] || report "names longer than 110 characters" <<<"$long"
printed=$(grep -E 'GetParam|TypeParam|byte object|0x[0-9A-Fa-f]|anonymous namespace|[<>]' <<<"$names" || true)
[[ -z $printed ]] || report "names with a printed parameter, type or address" <<<"$printed"
indexed=$(grep -E '(^|/)[0-9]+(\.|$)' <<<"$names" || true)
[[ -z $indexed ]] || report "instances named by their index" <<<"$indexed"
duplicated=$(sort <<<"$names" | uniq -d)
[[ -z $duplicated ]] || report "names given twice" <<<"$duplicated"
[[ $status -ne 0 ]] || echo "$count test names checked"
exit $status
