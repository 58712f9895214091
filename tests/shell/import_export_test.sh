#!/bin/sh
# roqdic import and export on the word lists Debian ships, and a real SKK reader of the export:
#   - every SKK-JISYO file of skkdic and skkdic-extra imports and builds, its counts adding up;
#   - every entry imported from SKK-JISYO.L is found by roqdic look with its words in order;
#   - the IPADIC sources of mecab-ipadic import in one run to a text that builds, every line
#     of the sources written or dropped;
#   - export -f skk and -f text of a dictionary import back to the same dictionary;
#   - libskk's skk converts with an exported file, words no installed dictionary has.
# Installs the packages when they are missing; skips (status 77) when it cannot.
#
# Usage: import_export_test.sh ROQDIC DICMAKE SKJMAKE
set -eu
roqdic=$1 dicmake=$2 skjmake=$3

. "$(dirname "$0")/need_packages.sh"
need_packages skkdic skkdic-extra mecab-ipadic libskk-utils

tmp=$(mktemp -d "${TMPDIR:-/tmp}/import-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The counts of import's summary line: read, written, dropped.
counts() { sed -n 's/^roqdic: import: \([0-9]*\) entr[a-z]* read, \([0-9]*\) written, \([0-9]*\) dropped.*/\1 \2 \3/p' "$1"; }
# The word count of dicmake's summary line (Shift_JIS; the figures are ASCII).
built_words() { tr -d '\r' < "$1" | LC_ALL=C sed -n 's/.*= \([0-9]*\) .*, .*= [0-9]* bytes$/\1/p'; }

# 1. Every SKK dictionary file.
n=0
for f in /usr/share/skk/SKK-JISYO.* /usr/share/skk/utf8/SKK-JISYO.*; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  "$roqdic" import -f skk "$f" -o "$tmp/t.txt" 2> "$tmp/summary" || fail "import $f"
  set -- $(counts "$tmp/summary")
  [ $# -eq 3 ] || fail "no summary for $f: $(cat "$tmp/summary")"
  [ "$1" -eq $(($2 + $3)) ] || fail "$f: $1 read is not $2 written + $3 dropped"
  "$dicmake" "$tmp/t.txt" "$tmp/t.dic" > "$tmp/built" || fail "dicmake of $f's import"
  [ "$(built_words "$tmp/built")" = "$2" ] || fail "$f: dicmake built $(built_words "$tmp/built") words, import wrote $2"
done
[ $n -ge 20 ] || fail "only $n SKK dictionaries found"
echo "ok: $n SKK dictionaries import and build"

# 2. SKK-JISYO.L: what import wrote is what look finds, word for word, in order.
"$roqdic" -e shift_jis import /usr/share/skk/SKK-JISYO.L -o "$tmp/L.txt" 2> /dev/null
"$dicmake" "$tmp/L.txt" "$tmp/L.dic" > /dev/null
tr -d '\r' < "$tmp/L.txt" > "$tmp/want"
cut -d ' ' -f 1 "$tmp/want" | uniq | "$roqdic" -e shift_jis look "$tmp/L.dic" - > "$tmp/got" ||
  fail "look of the imported readings"
cmp -s "$tmp/want" "$tmp/got" || fail "look of SKK-JISYO.L's readings differs from the import"
echo "ok: every entry imported from SKK-JISYO.L is found by look, in order ($(wc -l < "$tmp/want") words)"

# 3. Round trips: export, import, build: the same dictionary.
for format in skk text; do
  for encoding in default utf-8; do
    e=; [ $encoding = default ] || e="-e $encoding"
    "$roqdic" export -f $format $e "$tmp/L.dic" -o "$tmp/L.out" 2> /dev/null || fail "export -f $format $e"
    "$roqdic" import -f $format "$tmp/L.out" -o "$tmp/L2.txt" 2> /dev/null || fail "import -f $format"
    "$dicmake" "$tmp/L2.txt" "$tmp/L2.dic" > /dev/null
    cmp -s "$tmp/L.dic" "$tmp/L2.dic" || fail "export -f $format $e, import and build: another dictionary"
  done
done
echo "ok: export and import build the same dictionary again (skk and text, both encodings)"
printf 'あい 愛\r\nかわ 川\r\nやま 山\r\n' | iconv -f UTF-8 -t SHIFT_JIS > "$tmp/k.txt"
"$skjmake" "$tmp/k.txt" "$tmp/k.dic" > /dev/null
"$roqdic" export "$tmp/k.dic" -o "$tmp/k.jisyo" 2> /dev/null
"$roqdic" import --single-kanji "$tmp/k.jisyo" -o "$tmp/k2.txt" 2> /dev/null
"$skjmake" "$tmp/k2.txt" "$tmp/k2.dic" > /dev/null
cmp -s "$tmp/k.dic" "$tmp/k2.dic" || fail "a single-kanji dictionary does not come back"
echo "ok: a single-kanji dictionary comes back"

# 4. IPADIC: one run, every line accounted for, a text that builds.
ipadic=/usr/share/mecab/dic/ipadic
lines=$(cat "$ipadic"/*.csv | grep -c .)
"$roqdic" import -f mecab "$ipadic" -o "$tmp/ipadic.txt" 2> "$tmp/summary" || fail "import of IPADIC"
set -- $(counts "$tmp/summary")
[ "$1" -eq "$lines" ] || fail "IPADIC: $1 entries read of $lines lines"
[ "$1" -eq $(($2 + $3)) ] || fail "IPADIC: $1 read is not $2 written + $3 dropped"
"$dicmake" "$tmp/ipadic.txt" "$tmp/ipadic.dic" > "$tmp/built" || fail "dicmake of IPADIC's import"
[ "$(built_words "$tmp/built")" = "$2" ] || fail "IPADIC: built $(built_words "$tmp/built") of $2 words"
echo "ok: IPADIC: $lines lines, $2 written, $3 dropped, builds"

# 5. libskk converts with the exported file: readings and words of the test's own.
printf '%s\n' 'ぴよぱぴよ 秘世葉日代' 'ぴよぱぴよ 二番目' 'ぽむぷるぬ 歩無布流奴' 'もきゅもきゅ 藻久藻久' |
  sed 's/$/\r/' | iconv -f UTF-8 -t SHIFT_JIS > "$tmp/own.txt"
"$dicmake" "$tmp/own.txt" "$tmp/own.dic" > /dev/null
"$roqdic" export "$tmp/own.dic" -o "$tmp/own.jisyo" 2> /dev/null
while IFS='|' read -r keys reading; do
  want=$("$roqdic" -e utf-8 look "$tmp/own.dic" "$reading" | head -1 | cut -d ' ' -f 2)
  [ -n "$want" ] || fail "look finds nothing for $reading"
  out=$(echo "$keys SPC RET" | skk -f "$tmp/own.jisyo" 2> /dev/null | sed -n 's/.*"output": "\([^"]*\)".*/\1/p')
  without=$(echo "$keys SPC RET" | skk 2> /dev/null | sed -n 's/.*"output": "\([^"]*\)".*/\1/p')
  [ "$out" = "$want" ] || fail "skk -f with the exported file gives '$out' for '$keys', not '$want'"
  [ "$without" != "$want" ] || fail "skk converts '$keys' to '$want' without the exported file"
done << EOF
P i y o p a p i y o|ぴよぱぴよ
P o m u p u r u n u|ぽむぷるぬ
M o k y u m o k y u|もきゅもきゅ
EOF
echo "ok: libskk converts with the exported file, and not without it"
