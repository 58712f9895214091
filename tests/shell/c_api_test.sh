#!/bin/sh
# Show that the installed library serves C and Python: install into a fresh prefix, compile
# examples/c/lookup.c as C99 (-Wall -Wextra -pedantic, warnings as errors) through pkg-config,
# once against the shared library and once against the archive, and run both, then the Python
# example through ctypes: UTF-8 and stored readings, found, not found, and errors as words.
#
# Usage: c_api_test.sh CMAKE BUILD_DIR SOURCE_DIR BINDIR LIBDIR
set -eu
cmake=$1 build_dir=$2 source=$3 bindir=$4 libdir=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-c-api-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
prefix=$work/prefix
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
export LC_ALL=C.UTF-8

[ "$(pkg-config --modversion roqdic)" = "$(sed -n 's/^#define ROQDIC_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' \
   "$source/common/include/roq/version.h" | paste -sd.)" ] || fail "pkg-config --modversion"
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/lookup" "$source/examples/c/lookup.c" \
    $(pkg-config --cflags --libs roqdic) 2> "$work/gcc.log" ||
  { cat "$work/gcc.log" >&2; echo "FAIL: the C example does not compile against the shared library" >&2; exit 1; }
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/lookup-static" "$source/examples/c/lookup.c" \
    -Wl,-Bstatic $(pkg-config --cflags --libs-only-L roqdic) -lroqdic -Wl,-Bdynamic \
    $(pkg-config --static --libs-only-l roqdic | sed 's/-lroqdic//') 2> "$work/gcc.log" ||
  { cat "$work/gcc.log" >&2; echo "FAIL: the C example does not link the archive" >&2; exit 1; }
readelf -d "$work/lookup" | grep -q 'NEEDED.*\[libroqdic\.so\.1\]' || fail "lookup: libroqdic.so.1 not needed"
readelf -d "$work/lookup-static" | grep -q 'libroqdic' && fail "lookup-static: needs the shared library"

sjis() { printf "$1" | iconv -f UTF-8 -t CP932; }
sjis 'かんじ 漢字\nかんじ 感じ\nかんじ ①\nやま 山\n' > "$work/words.txt"
"$prefix/$bindir/dicmake" "$work/words.txt" "$work/words.dic" > /dev/null || fail "dicmake"
printf 'not a dictionary\n' > "$work/foreign.dic"
size=$(wc -c < "$work/words.dic" | tr -d ' ')
head -c $((size - 1)) "$work/words.dic" > "$work/cut.dic"  # the last group's end is gone

# expect PROGRAM STATUS WANTED_STDOUT WANTED_STDERR ARG...: stdout and stderr compared whole.
expect() {
  program=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  status=0
  "$program" "$@" > "$work/out" 2> "$work/err" || status=$?
  name="$(basename "$program") $*"
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, not $want_status"
  printf "$want_out" | cmp -s - "$work/out" || { fail "$name: standard output"; cat "$work/out" >&2; }
  printf "$want_err" | cmp -s - "$work/err" || { fail "$name: standard error"; cat "$work/err" >&2; }
}
for lookup in "$work/lookup" "$work/lookup-static"; do
  LD_LIBRARY_PATH="$prefix/$libdir" expect "$lookup" 0 'headers 1.0.0, library 1.0.0\n' '' --version
  LD_LIBRARY_PATH="$prefix/$libdir" expect "$lookup" 0 '漢字\n感じ\n①\n' '' "$work/words.dic" かんじ
  LD_LIBRARY_PATH="$prefix/$libdir" expect "$lookup" 1 '' '' "$work/words.dic" かい
  LD_LIBRARY_PATH="$prefix/$libdir" expect "$lookup" 2 '' \
    "roq-lookup: $work/words.dic: a byte that cannot stand in a reading at byte 4\n" "$work/words.dic" やマ
  LD_LIBRARY_PATH="$prefix/$libdir" expect "$lookup" 2 '' \
    "roq-lookup: $work/foreign.dic: not a ROQ dictionary (its magic area spells neither ROQDIC_S nor ROQDIC_T)\n" "$work/foreign.dic" やま
  LD_LIBRARY_PATH="$prefix/$libdir" expect "$lookup" 2 '' \
    "roq-lookup: $work/missing.dic: cannot be opened: No such file or directory\n" \
    "$work/missing.dic" やま
  # Stored bytes both ways.
  status=0
  LD_LIBRARY_PATH="$prefix/$libdir" "$lookup" --stored "$work/words.dic" "$(sjis やま)" > "$work/out" ||
    status=$?
  [ "$status" -eq 0 ] && sjis '山\n' | cmp -s - "$work/out" || fail "$lookup --stored"
done

python=$source/examples/python/roq_lookup.py
if command -v python3 > /dev/null; then
  LD_LIBRARY_PATH="$prefix/$libdir" expect python3 0 'かんじ 漢字 感じ ①\nやま 山\n' '' \
    "$python" "$work/words.dic" かんじ やま
  expect python3 0 'やま 山\n' '' "$python" --library "$prefix/$libdir/libroqdic.so.1" \
    "$work/words.dic" やま
  LD_LIBRARY_PATH="$prefix/$libdir" expect python3 1 'やま 山\n' '' "$python" "$work/words.dic" かい やま
  LD_LIBRARY_PATH="$prefix/$libdir" expect python3 0 'かんじ 漢字 感じ ①\n' '' \
    "$python" --complete 1 "$work/words.dic" か
  LD_LIBRARY_PATH="$prefix/$libdir" expect python3 2 '' \
    "roq_lookup.py: $work/cut.dic: cut short at offset $(printf 0x%X $((size - 1)))\n" \
    "$python" "$work/cut.dic" やま
else
  echo "c_api_test: python3 is not installed: the Python example is not run"
fi

[ "$failures" -eq 0 ] || exit 1
echo "c_api_test: passed"
