#!/usr/bin/env bash
# Checks the type-name section .zel.type of libFerrow.so.0 (its type, flags,
# alignment, size and the bytes at each offset), that no dynamic symbol
# points into it and, unless the build adds initialisers of its own (a
# sanitizer build), that .init_array holds the runtime's entry and the
# library's one initialiser.
#
# IntrospectionSection.sh LIBRARY READELF OBJCOPY SANITIZED(0|1)
set -euo pipefail
library=$1 readelf=$2 objcopy=$3 sanitized=$4
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

header=$("$readelf" -SW "$library" | sed -n 's/^ *\[ *\([0-9]*\)\] \.zel\.type  *\(.*\)$/\1 \2/p')
[[ -n $header ]] || { echo "FAIL: no section .zel.type" >&2; exit 1; }
read -r index type address offset size entsize flags link info align <<<"$header"
[[ $type == PROGBITS ]] || fail "type is $type"
[[ $flags == WA ]] || fail "flags are $flags"
[[ $align == 4 ]] || fail "alignment is $align"
[[ $size == 000192 ]] || fail "size is 0x$size"

# The names and their offsets.
expected=(
  0x000 Hardware::SmbusAccel::Version
  0x020 Hardware::SmbusDeviceId
  0x038 Hardware::SmbusId
  0x04C Hardware::MuxBusId
  0x060 Hardware::SmbusDelay
  0x078 Hardware::SmbusTimeout
  0x090 Hardware::SmbusAddrSize
  0x0A8 Hardware::SmbusMaster
  0x0C0 Hardware::SmbusDevice
  0x0D8 Hardware::SmbusMux
  0x0EC Hardware::SmbusAccelBlock
  0x108 Hardware::SmbusIsolator
  0x120 Hardware::Smbus
  0x130 Hardware::SmbusTopologyNode
  0x14C Hardware::SmbusTopology
  0x164 Hardware::SmbusAccel
  0x17C Hardware::SmbusEngine
)
work=$(mktemp -d "${TMPDIR:-/tmp}/ferrow-section.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$objcopy" -O binary --only-section=.zel.type "$library" "$work/actual"
: >"$work/expected"
for ((i = 0; i < ${#expected[@]}; i += 2)); do
  at=$((expected[i]))
  pad=$((at - $(stat -c %s "$work/expected")))
  ((pad >= 0)) || fail "name ${expected[i + 1]} overlaps the one before"
  head -c "$pad" /dev/zero >>"$work/expected"
  printf '%s\0' "${expected[i + 1]}" >>"$work/expected"
done
cmp "$work/expected" "$work/actual" || fail "the section's bytes differ from the names at their offsets"

# No dynamic symbol lies in the section.
if "$readelf" --dyn-syms -W "$library" | awk -v n="$index" '$7 == n' | grep -q .; then
  fail "a dynamic symbol points into .zel.type"
fi

if [[ $sanitized == 0 ]]; then
  init=$("$readelf" -SW "$library" | sed -n 's/^ *\[ *[0-9]*\] \.init_array  *INIT_ARRAY  *[0-9a-f]*  *[0-9a-f]*  *\([0-9a-f]*\).*/\1/p')
  [[ $init == 000010 ]] || fail ".init_array is 0x$init bytes, not the runtime's entry and one initialiser"
fi

((failures == 0)) || exit 1
echo "the type-name section is as specified"
