#!/bin/sh
# Show that the installed library is usable from outside: install into a fresh prefix, build
# examples/lookup against it with find_package(roqdic CONFIG), and run it: 0 found (the words,
# bytes as stored), 1 not found, 2 for a file that is no dictionary.
#
# Usage: lookup_example_test.sh CMAKE BUILD_DIR EXAMPLE_DIR BINDIR
set -eu
cmake=$1 build_dir=$2 example=$3 bindir=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-lookup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
if ! { "$cmake" -S "$example" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" &&
       "$cmake" --build "$work/build"; } > "$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "FAIL: examples/lookup does not build against the installed package" >&2
  exit 1
fi
lookup=$work/build/lookup

sjis() { printf "$1" | iconv -f UTF-8 -t SHIFT_JIS; }
sjis 'かんじ 漢字\nかんじ 感じ\nやま 山\n' > "$work/words.txt"
"$work/prefix/$bindir/dicmake" "$work/words.txt" "$work/words.dic" > /dev/null ||
  fail "dicmake"

# expect STATUS WANTED_OUTPUT_UTF8 ARG...
expect() {
  want_status=$1 want=$2
  shift 2
  status=0
  "$lookup" "$@" > "$work/out" 2> "$work/err" || status=$?
  [ "$status" -eq "$want_status" ] || fail "lookup $*: status $status, not $want_status"
  sjis "$want" > "$work/want"
  cmp -s "$work/want" "$work/out" || fail "lookup $*: output"
}
expect 0 '漢字\n感じ\n' "$work/words.dic" "$(sjis かんじ)"
expect 0 '山\n' "$work/words.dic" "$(sjis やま)"
expect 1 '' "$work/words.dic" "$(sjis かい)"
expect 2 '' "$work/words.txt" "$(sjis かんじ)"
expect 2 '' "$work/words.dic"

[ "$failures" -eq 0 ] || exit 1
echo "lookup_example_test: passed"
