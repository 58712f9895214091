#!/bin/sh
# Show that `cmake --install` puts the five tools, their manual pages (compressed), their
# copyright and changelog, the library (archive and shared, with its SONAME), its headers, its
# pkg-config file and its CMake package, and nothing else, under a fresh prefix, and that the
# installed tools work: each builder makes a tiny dictionary that the matching dumper turns back
# into the text.
#
# Usage: install_test.sh CMAKE BUILD_DIR BINDIR MANDIR DOCS_DIR LIBDIR INCLUDEDIR VERSION
set -eu
cmake=$1 build_dir=$2 bindir=$3 mandir=$4 docs=$5 libdir=$6 includedir=$7 version=$8

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! "$cmake" --install "$build_dir" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# The installed files, exactly; the package's file for the build type is named for it.
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||; s|roqdicTargets-[a-z]*\.cmake$|roqdicTargets-TYPE.cmake|' |
   LC_ALL=C sort) > "$work/installed"
LC_ALL=C sort > "$work/wanted" <<EOF
$bindir/dicdump
$bindir/dicmake
$bindir/skjdump
$bindir/skjmake
$bindir/roqdic
$includedir/roq/dictionary.h
$includedir/roq/export.h
$includedir/roq/roqdic.h
$includedir/roq/status.h
$includedir/roq/version.h
$libdir/cmake/roqdic/roqdicConfig.cmake
$libdir/cmake/roqdic/roqdicConfigVersion.cmake
$libdir/cmake/roqdic/roqdicTargets-TYPE.cmake
$libdir/cmake/roqdic/roqdicTargets.cmake
$libdir/libroqdic.a
$libdir/libroqdic.so
$libdir/libroqdic.so.1
$libdir/libroqdic.so.$version
$libdir/pkgconfig/roqdic.pc
$mandir/man1/dicdump.1.gz
$mandir/man1/dicmake.1.gz
$mandir/man1/roqdic.1.gz
$mandir/man1/skjdump.1.gz
$mandir/man1/skjmake.1.gz
$mandir/man5/roqdic.5.gz
share/doc/roqdic/changelog.gz
share/doc/roqdic/copyright
EOF
if ! diff "$work/wanted" "$work/installed" >&2; then fail "installed files (- wanted, + found)"; fi
for tool in dicmake dicdump skjmake skjdump roqdic; do
  [ -x "$prefix/$bindir/$tool" ] || fail "$bindir/$tool is not executable"
done
for page in dicmake.1 dicdump.1 skjmake.1 skjdump.1 roqdic.1 roqdic.5; do
  section=${page##*.}
  gzip -dc "$prefix/$mandir/man$section/$page.gz" | cmp -s "$docs/$page" - ||
    fail "$page.gz is not docs/$page compressed"
done
# The shared library is found by its SONAME, which links to the file of this version; the .pc
# names the prefix installed to.
[ "$(readlink "$prefix/$libdir/libroqdic.so")" = libroqdic.so.1 ] || fail "libroqdic.so link"
[ "$(readlink "$prefix/$libdir/libroqdic.so.1")" = "libroqdic.so.$version" ] ||
  fail "libroqdic.so.1 link"
readelf -d "$prefix/$libdir/libroqdic.so.$version" | grep -q 'SONAME.*\[libroqdic\.so\.1\]' ||
  fail "no SONAME libroqdic.so.1"
grep -qx "prefix=$prefix" "$prefix/$libdir/pkgconfig/roqdic.pc" || fail "roqdic.pc: prefix"

# Shift_JIS from a printf format in UTF-8.
sjis() { printf "$1" | iconv -f UTF-8 -t SHIFT_JIS; }

# Runs one builder and its dumper on a source text with CR LF line ends, the dumper's own, so
# that the dump must give the text back byte for byte.
#   round_trip BUILDER DUMPER TEXT SUMMARY DICTIONARY_SIZE
round_trip() {
  builder=$1 dumper=$2 text=$3 summary=$4 size=$5
  sjis "$text" > "$work/$builder.txt"
  sjis "$summary" > "$work/$builder.want"
  status=0
  "$prefix/$bindir/$builder" "$work/$builder.txt" "$work/$builder.dic" > "$work/$builder.out" ||
    status=$?
  [ "$status" -eq 0 ] || fail "$builder: status $status"
  cmp -s "$work/$builder.want" "$work/$builder.out" || fail "$builder: standard output"
  got_size=$(wc -c < "$work/$builder.dic" | tr -d ' ')
  [ "$got_size" = "$size" ] || fail "$builder: dictionary of $got_size bytes, not $size"

  status=0
  "$prefix/$bindir/$dumper" "$work/$builder.dic" - > "$work/$dumper.out" || status=$?
  [ "$status" -eq 0 ] || fail "$dumper: status $status"
  cmp -s "$work/$builder.txt" "$work/$dumper.out" || fail "$dumper: text"
}

round_trip dicmake dicdump 'あ 亜\r\nかんじ 漢字\r\nかんじ 感じ\r\n' \
  '\r\n登録終了。　登録単語数 = 3 語, 最大ブロック長 = 13 bytes\r\n' 288
round_trip skjmake skjdump 'き 木\r\nやま 山\r\n' \
  '\r\n登録終了。　登録単語数 = 2 語, 最大ブロック長 = 4 bytes\r\n' 278

[ "$failures" -eq 0 ] || exit 1
echo "install_test: passed"
