#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and checks what a consumer of the
# installed files gets: the file layout, the sonames and dynamic entries of the
# six libraries, a program built through find_package(Ferrow), and the same
# program built with the flags that pkg-config gives.
#
# run.sh BUILD_DIR CXX GENERATOR MAKE_PROGRAM LIBDIR INCLUDEDIR READELF [FLAG...]
#   LIBDIR, INCLUDEDIR  the build's install directories, relative to the prefix
#   FLAG...             compile and link flags the consumer must share with the
#                       build (the sanitizer flags of a sanitizer build)
set -euo pipefail

if (($# < 7)); then
  echo "usage: $0 BUILD_DIR CXX GENERATOR MAKE_PROGRAM LIBDIR INCLUDEDIR READELF [FLAG...]" >&2
  exit 2
fi
build_dir=$1 cxx=$2 generator=$3 make_program=$4 libdir=$5 includedir=$6 readelf=$7
shift 7
flags=("$@")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrow-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
lib=$prefix/$libdir
inc=$prefix/$includedir

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "-- $*"; }

# Runs a command quietly, and shows its output when it fails.
quiet() {
  local log=$work/step.log
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAIL: command failed: $*" >&2
    exit 1
  fi
}

step "installing $build_dir into $prefix"
quiet cmake --install "$build_dir" --prefix "$prefix"

step "checking the installed files"
for dir in Zel Cell HwOlvane Partix Quorix Kinkset Ferrow; do
  compgen -G "$inc/$dir/*.h" >/dev/null || fail "no headers in $includedir/$dir"
done
[[ -f $inc/Ferrow/Version.h ]] || fail "$includedir/Ferrow/Version.h is not installed"
for doc in guide.md api.md; do
  [[ -f $prefix/share/doc/Ferrow/$doc ]] || fail "share/doc/Ferrow/$doc is not installed"
done
for file in cmake/Ferrow/FerrowConfig.cmake cmake/Ferrow/FerrowTargets.cmake \
  cmake/Ferrow/FerrowConfigVersion.cmake pkgconfig/ferrow.pc; do
  [[ -f $lib/$file ]] || fail "$libdir/$file is not installed"
done

step "checking the libraries' links, sonames and dynamic entries"
platform=(zel HwOlvane Partix Quorix Kinkset)
for name in Ferrow "${platform[@]}"; do
  so=$lib/lib$name.so
  # libNAME.so -> libNAME.so.0 -> libNAME.so.0.x.y
  if [[ ! -L $so.0 || ! -L $so || ! -f $so.0 ]]; then
    fail "lib$name.so and lib$name.so.0 are not both symbolic links to the library"
    continue
  fi
  [[ $(readlink -f "$so") == "$(readlink -f "$so.0")" ]] || fail "lib$name.so and lib$name.so.0 lead to different files"
  soname=$("$readelf" -d "$so.0" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
  [[ $soname == "lib$name.so.0" ]] || fail "soname of lib$name.so.0 is '$soname'"
done
if [[ -f $lib/libFerrow.so.0 ]]; then
  dynamic=$("$readelf" -d "$lib/libFerrow.so.0")
  for name in "${platform[@]}"; do
    grep -q "(NEEDED).*\[lib$name\.so\.0\]" <<<"$dynamic" || fail "libFerrow.so.0 does not need lib$name.so.0"
  done
  grep -q '(FLAGS_1).*NODELETE' <<<"$dynamic" || fail "libFerrow.so.0 lacks the NODELETE flag"
fi

# Checks that a consumer program printed 72 and exited 0.
check_run() {
  local what=$1 output status=0
  shift
  output=$("$@") || status=$?
  if ((status != 0)) || [[ $output != 72 ]]; then
    fail "$what printed '$output' and exited $status"
  fi
}

step "building a consumer through find_package(Ferrow)"
quiet cmake -S "$here" -B "$work/cmake-build" -G "$generator" \
  -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" \
  -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
found=$(sed -n 's/^Ferrow_DIR:[A-Z]*=//p' "$work/cmake-build/CMakeCache.txt")
[[ -n $found && $(readlink -f "$found") == "$(readlink -f "$lib/cmake/Ferrow")" ]] || fail "find_package(Ferrow) found '$found', not the fresh prefix"
quiet cmake --build "$work/cmake-build"
program=$(find "$work/cmake-build" -name ferrow-consumer -type f -perm -u+x | head -n 1)
# Runs without LD_LIBRARY_PATH: the program's run path leads to the prefix.
check_run "the CMake consumer" env -u LD_LIBRARY_PATH "$program"

step "building a consumer with pkg-config"
export PKG_CONFIG_PATH=$lib/pkgconfig
pc_dir=$(pkg-config --variable=pcfiledir ferrow)
[[ $(readlink -f "$pc_dir") == "$(readlink -f "$lib/pkgconfig")" ]] || fail "pkg-config read ferrow.pc from '$pc_dir'"
for variable in includedir libdir; do
  value=$(pkg-config --variable=$variable ferrow)
  expected=$([[ $variable == includedir ]] && echo "$inc" || echo "$lib")
  [[ $(readlink -f "$value") == "$(readlink -f "$expected")" ]] || fail "ferrow.pc gives $variable '$value', not '$expected'"
done
read -r -a pc_flags <<<"$(pkg-config --cflags --libs ferrow)"
version=$(pkg-config --modversion ferrow)
quiet "$cxx" -std=c++20 "${flags[@]}" "-DFERROW_PACKAGE_VERSION=\"$version\"" "$here/main.cpp" -o "$work/pc-consumer" \
  "${pc_flags[@]}"
check_run "the pkg-config consumer" env LD_LIBRARY_PATH="$lib" "$work/pc-consumer"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "-- the installed package works"
