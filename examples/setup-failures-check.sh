#!/usr/bin/env bash
# setup-failures-check.sh EXAMPLE
# Every failure of the example's own set-up prints one line on standard
# error, and nothing else, and exits with status 1: a copy with no source to
# connect to, a copy at a socket that a source left behind, a copy whose
# source speaks another version of the attribute log, and a source whose
# path is taken. (The other version's source is a few lines of Perl, which
# Debian always has.)
set -euo pipefail
example=$1
dir=$(mktemp -d)
source "$(dirname "$0")/check-lib.sh"
failures=0

# check NAME PATTERN ARGS...: the example with ARGS must fail as above, its
# line matching PATTERN.
check() {
  local name=$1 pattern=$2
  shift 2
  local status=0
  "$example" "$@" >"$dir/out" 2>"$dir/err" || status=$?
  local lines
  lines=$(wc -l <"$dir/err")
  if ((status != 1)) || [[ -s $dir/out ]] || ((lines != 1)) || ! grep -q -- "$pattern" "$dir/err"; then
    echo "FAIL: $name: exit $status, $lines lines on standard error:" >&2
    cat "$dir/err" "$dir/out" >&2
    failures=$((failures + 1))
  else
    echo "$name: $(cat "$dir/err")"
  fi
}

check "no source" "no source to connect to at .*No such file or directory.*--listen" --connect "$dir/none"

# A socket file whose process is gone.
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!"' "$dir/stale"
check "a stale socket" "no source to connect to at .*Connection refused" --connect "$dir/stale"
check "a path that is taken" "cannot listen at .*Address already in use.*remove" --listen "$dir/stale"

# A source that speaks version 2: its preamble, then it waits.
perl -MIO::Socket::UNIX -e '
  my $server = IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!";
  my $peer = $server->accept or die "$!";
  syswrite($peer, "ZLOG\x02\x00\x00\x00");
  sleep 10;' "$dir/other" &
started $!
awaitSocket "$dir/other"
check "another version" "speaks another version of the attribute log (attribute log: unsupported version 2)" \
  --connect "$dir/other"

((failures == 0))
