#!/bin/sh
# Show that `cpack -G DEB` makes the three Debian packages of a library as Debian ships one:
# roqdic (the five tools, stripped, their manual pages compressed), libroqdic1 (the shared
# library) and libroqdic-dev (headers, archive, the .so link, pkg-config and CMake files), each
# with its copyright and changelog.gz, a long description, a maintainer and the dependencies
# that dpkg-shlibdeps finds; that lintian finds no error in them; and that, unpacked into a
# scratch root, the tools run, the C example compiles through pkg-config and runs, and the CMake
# example builds against the package and runs.
#
# Usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR LIBDIR
# Exit status 77 (skipped) when dpkg-shlibdeps is missing and cannot be installed.
set -eu
cpack=$1 build_dir=$2 source=$3 libdir=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Installs the Debian package $1 when the command $2 is missing; false when it cannot.
ensure() {
  command -v "$2" > /dev/null && return 0
  { [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; } || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$1" \
    > "$work/apt-$1.log" 2>&1 ||
    { apt-get update > /dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$1" \
        > "$work/apt-$1.log" 2>&1; } || return 1
  command -v "$2" > /dev/null
}
ensure dpkg-dev dpkg-shlibdeps ||
  { echo "deb_test: skipped: dpkg-shlibdeps (dpkg-dev) is missing and cannot be installed"; exit 77; }

if ! (cd "$build_dir" && "$cpack" -G DEB -B "$work/package") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
version=$(sed -n 's/^#define ROQDIC_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' \
            "$source/common/include/roq/version.h" | paste -sd.)
arch=$(dpkg --print-architecture)
tools=$work/package/roqdic_${version}_$arch.deb
lib=$work/package/libroqdic1_${version}_$arch.deb
dev=$work/package/libroqdic-dev_${version}_$arch.deb
for deb in "$tools" "$lib" "$dev"; do
  [ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); made: $(ls "$work/package")" >&2; exit 1; }
done
[ "$(ls "$work/package"/*.deb | wc -l)" -eq 3 ] || fail "more than three packages"

# field DEB NAME: the value of a control field.
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$tools" "$lib" "$dev"; do
  name=$(basename "$deb")
  case $(field "$deb" Maintainer) in
    *localhost*|'') fail "$name: maintainer $(field "$deb" Maintainer)" ;;
    *' <'*@*.*'>') ;;
    *) fail "$name: maintainer $(field "$deb" Maintainer) is no name and address" ;;
  esac
  [ "$(field "$deb" Description | wc -l)" -ge 4 ] || fail "$name: no long description"
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' | LC_ALL=C sort > "$work/$name.files"
  package=$(field "$deb" Package)
  for file in "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"; do
    grep -qx "$file" "$work/$name.files" || fail "$name: no $file"
  done
done
[ "$(field "$lib" Package)" = libroqdic1 ] || fail "libroqdic1: package name"
[ "$(field "$dev" Package)" = libroqdic-dev ] || fail "libroqdic-dev: package name"

# Dependencies as dpkg-shlibdeps gives them: versioned libc6 for the tools, which carry the C++
# runtime; the C++ runtime for the shared library; the library itself, this version, for -dev.
case $(field "$tools" Depends) in
  'libc6 (>= '*')') ;;
  *) fail "roqdic: Depends: $(field "$tools" Depends)" ;;
esac
field "$lib" Depends | grep -q 'libstdc++6 (>= [0-9.]*)' || fail "libroqdic1: Depends: $(field "$lib" Depends)"
[ "$(field "$dev" Depends)" = "libroqdic1 (= $version)" ] || fail "libroqdic-dev: Depends: $(field "$dev" Depends)"
dpkg-deb --ctrl-tarfile "$lib" | tar -xOf - ./shlibs 2> /dev/null | grep -qx "libroqdic 1 libroqdic1 (>= $version)" ||
  fail "libroqdic1: no shlibs entry"

# What each package holds, and nothing else.
LC_ALL=C sort > "$work/want.tools" <<EOF2
etc/default/roqdic
lib/systemd/system/roqdic.service
lib/systemd/system/roqdic.socket
usr/bin/dicdump
usr/bin/dicmake
usr/bin/roqdic
usr/bin/skjdump
usr/bin/skjmake
usr/share/doc/roqdic/changelog.gz
usr/share/doc/roqdic/copyright
usr/share/man/man1/dicdump.1.gz
usr/share/man/man1/dicmake.1.gz
usr/share/man/man1/roqdic.1.gz
usr/share/man/man1/skjdump.1.gz
usr/share/man/man1/skjmake.1.gz
usr/share/man/man5/roqdic.5.gz
EOF2
LC_ALL=C sort > "$work/want.lib" <<EOF2
usr/$libdir/libroqdic.so.1
usr/$libdir/libroqdic.so.$version
usr/share/doc/libroqdic1/changelog.gz
usr/share/doc/libroqdic1/copyright
EOF2
(cd "$source/common/include" && find roq -type f | sed 's|^|usr/include/|'
 cat <<EOF2
usr/$libdir/cmake/roqdic/roqdicConfig.cmake
usr/$libdir/cmake/roqdic/roqdicConfigVersion.cmake
usr/$libdir/cmake/roqdic/roqdicTargets-TYPE.cmake
usr/$libdir/cmake/roqdic/roqdicTargets.cmake
usr/$libdir/libroqdic.a
usr/$libdir/libroqdic.so
usr/$libdir/pkgconfig/roqdic.pc
usr/share/doc/libroqdic-dev/changelog.gz
usr/share/doc/libroqdic-dev/copyright
EOF2
) | LC_ALL=C sort > "$work/want.dev"
for pair in tools:roqdic lib:libroqdic1 dev:libroqdic-dev; do
  part=${pair%%:*} package=${pair#*:}
  grep -v '/$' "$work/${package}_${version}_$arch.deb.files" |
    sed 's|roqdicTargets-[a-z]*\.cmake$|roqdicTargets-TYPE.cmake|' > "$work/got.$part"
  diff "$work/want.$part" "$work/got.$part" >&2 || fail "$package: files (- wanted, + found)"
done

mkdir "$work/root"
for deb in "$tools" "$lib" "$dev"; do dpkg-deb -x "$deb" "$work/root"; done
root=$work/root
for tool in dicmake dicdump skjmake skjdump roqdic; do
  readelf -S "$root/usr/bin/$tool" | grep -q '\.symtab' && fail "$tool is not stripped"
done
readelf -S "$root/usr/$libdir/libroqdic.so.$version" | grep -q '\.symtab' && fail "libroqdic.so is not stripped"
for page in dicmake.1 dicdump.1 skjmake.1 skjdump.1 roqdic.1 roqdic.5; do
  gzip -dc "$root/usr/share/man/man${page##*.}/$page.gz" | cmp -s "$source/docs/$page" - ||
    fail "$page.gz is not docs/$page"
done
gzip -dc "$root/usr/share/doc/roqdic/changelog.gz" | head -1 | grep -q "^roqdic ($version) " ||
  fail "changelog.gz does not begin with this version"

# lintian: no error; its warnings are shown.
if ensure lintian lintian; then
  lintian --tag-display-limit 0 "$tools" "$lib" "$dev" > "$work/lintian.out" 2>&1 || true
  grep '^[EW]:' "$work/lintian.out" || true
  grep -q '^E:' "$work/lintian.out" && fail "lintian reports errors"
else
  echo "deb_test: lintian is missing and cannot be installed: the packages are not linted"
fi

# The tools from the scratch root.
bin=$root/usr/bin
sjis() { printf "$1" | iconv -f UTF-8 -t CP932; }
sjis 'かんじ 漢字\r\nかんじ 感じ\r\nやま 山\r\n' > "$work/words.txt"
sjis 'き 木\r\nやま 山\r\n' > "$work/kanji.txt"
"$bin/dicmake" "$work/words.txt" "$work/words.dic" > /dev/null || fail "dicmake"
"$bin/dicdump" "$work/words.dic" "$work/words.out" > /dev/null || fail "dicdump"
cmp -s "$work/words.txt" "$work/words.out" || fail "dicdump: text"
"$bin/skjmake" "$work/kanji.txt" "$work/kanji.dic" > /dev/null || fail "skjmake"
"$bin/skjdump" "$work/kanji.dic" "$work/kanji.out" > /dev/null || fail "skjdump"
cmp -s "$work/kanji.txt" "$work/kanji.out" || fail "skjdump: text"
LC_ALL=C "$bin/roqdic" look "$work/words.dic" "$(sjis やま)" > "$work/look.out" || fail "roqdic"
sjis 'やま 山\n' | cmp -s - "$work/look.out" || fail "roqdic: output"

# The C example through pkg-config, with the root as the system's root; and the Python one.
export LC_ALL=C.UTF-8
# shellcheck disable=SC2046
if PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/$libdir/pkgconfig \
   gcc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/roq-lookup" "$source/examples/c/lookup.c" \
       $(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/$libdir/pkgconfig \
         pkg-config --cflags --libs roqdic) 2> "$work/gcc.log"; then
  LD_LIBRARY_PATH=$root/usr/$libdir "$work/roq-lookup" "$work/words.dic" かんじ > "$work/c.out" ||
    fail "the C example: status $?"
  printf '漢字\n感じ\n' | cmp -s - "$work/c.out" || fail "the C example: output"
else
  cat "$work/gcc.log" >&2
  fail "the C example does not compile against the package"
fi
LD_LIBRARY_PATH=$root/usr/$libdir python3 "$source/examples/python/roq_lookup.py" "$work/words.dic" やま \
  > "$work/python.out" || fail "the Python example: status $?"
printf 'やま 山\n' | cmp -s - "$work/python.out" || fail "the Python example: output"

# The CMake example against the package, with the archive and with the shared library.
for shared in OFF ON; do
  if cmake -S "$source/examples/lookup" -B "$work/lookup-$shared" -DCMAKE_PREFIX_PATH="$root/usr" \
       -DLOOKUP_SHARED=$shared > "$work/lookup.log" 2>&1 &&
     cmake --build "$work/lookup-$shared" >> "$work/lookup.log" 2>&1; then
    LD_LIBRARY_PATH=$root/usr/$libdir "$work/lookup-$shared/lookup" "$work/words.dic" "$(sjis やま)" \
      > "$work/lookup.out" || fail "the CMake example ($shared): status $?"
    sjis '山\n' | cmp -s - "$work/lookup.out" || fail "the CMake example ($shared): output"
  else
    cat "$work/lookup.log" >&2
    fail "the CMake example (LOOKUP_SHARED=$shared) does not build against the package"
  fi
done
if [ "$shared" = ON ] && ! readelf -d "$work/lookup-ON/lookup" | grep -q 'libroqdic\.so\.1'; then
  fail "the CMake example with roqdic::shared does not load libroqdic.so.1"
fi

[ "$failures" -eq 0 ] || exit 1
echo "deb_test: passed"
