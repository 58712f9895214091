#!/bin/sh
# Show that `cpack -G DEB` makes a Debian package of the five tools, their manual pages, the
# library and its headers, and that each tool runs from the unpacked package.
#
# Usage: deb_test.sh CPACK BUILD_DIR
set -eu
cpack=$1 build_dir=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! (cd "$build_dir" && "$cpack" -G DEB -B "$work/package") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
set -- "$work"/package/*.deb
[ "$#" -eq 1 ] && [ -f "$1" ] || { echo "FAIL: not one .deb in $work/package" >&2; exit 1; }
deb=$1
dpkg-deb -x "$deb" "$work/root"
[ "$(dpkg-deb -f "$deb" Package)" = roqdic ] || fail "package name"

for file in usr/include/roq/dictionary.h usr/include/roq/status.h usr/lib/libroqdic.a \
            usr/lib/cmake/roqdic/roqdicConfig.cmake usr/share/man/man1/roqdic.1 \
            usr/share/man/man1/dicmake.1 usr/share/man/man5/roqdic.5; do
  [ -f "$work/root/$file" ] || fail "$file is not in the package"
done

bin=$work/root/usr/bin
sjis() { printf "$1" | iconv -f UTF-8 -t SHIFT_JIS; }
sjis 'かんじ 漢字\r\nやま 山\r\n' > "$work/words.txt"
sjis 'き 木\r\nやま 山\r\n' > "$work/kanji.txt"
"$bin/dicmake" "$work/words.txt" "$work/words.dic" > /dev/null || fail "dicmake"
"$bin/dicdump" "$work/words.dic" "$work/words.out" > /dev/null || fail "dicdump"
cmp -s "$work/words.txt" "$work/words.out" || fail "dicdump: text"
"$bin/skjmake" "$work/kanji.txt" "$work/kanji.dic" > /dev/null || fail "skjmake"
"$bin/skjdump" "$work/kanji.dic" "$work/kanji.out" > /dev/null || fail "skjdump"
cmp -s "$work/kanji.txt" "$work/kanji.out" || fail "skjdump: text"
LC_ALL=C "$bin/roqdic" look "$work/words.dic" "$(sjis やま)" > "$work/look.out" || fail "roqdic"
sjis 'やま 山\n' | cmp -s - "$work/look.out" || fail "roqdic: output"

[ "$failures" -eq 0 ] || exit 1
echo "deb_test: passed"
