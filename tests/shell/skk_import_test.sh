#!/bin/sh
# Show that roqdic import turns the SKK fixture into the expected Shift_JIS text, report and
# summary, from a file and from standard input; that dicmake builds that text with no notice and
# dicdump gives it back unchanged, so every entry is reachable; and that an input it cannot read
# fails without output.
#
# Usage: skk_import_test.sh DATA_DIR DICMAKE DICDUMP ROQDIC
set -eu
data=$1 dicmake=$2 dicdump=$3 roqdic=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-skk-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The fixture: data/skk-small.euc, with a comment above each case; the report names each entry
# dropped, and the summary's counts add up.
cd "$data"
status=0
"$roqdic" import skk-small.euc --report "$work/report.txt" -o "$work/out.txt" 2> "$work/summary.txt" ||
  status=$?
[ "$status" -eq 0 ] || fail "import from a file: status $status"
cmp skk-small.sjis "$work/out.txt" >&2 || fail "import from a file: text"
diff skk-small.report "$work/report.txt" >&2 || fail "import from a file: report"
summary='roqdic: import: 47 entries read, 30 written, 17 dropped (okuri-ari entry: 3, reading not hiragana: 5, empty word: 1, white space in the word: 1, word with no CP932 form: 3, repeated word: 1, block full (254 bytes): 3)'
[ "$(cat "$work/summary.txt")" = "$summary" ] || fail "summary: $(cat "$work/summary.txt")"

status=0
"$roqdic" import -f skk - < skk-small.euc > "$work/stdin.txt" 2> /dev/null || status=$?
[ "$status" -eq 0 ] || fail "import from standard input: status $status"
cmp skk-small.sjis "$work/stdin.txt" >&2 || fail "import from standard input: text"

status=0
"$roqdic" import "$work/missing.euc" > "$work/missing.txt" 2> /dev/null || status=$?
[ "$status" -eq 2 ] || fail "missing input: status $status, not 2"
[ ! -s "$work/missing.txt" ] || fail "missing input: output written"

# The builder prints its summary alone: no split group, no small-tsu notice, no block too long.
printf '\r\n登録終了。　登録単語数 = 30 語, 最大ブロック長 = 254 bytes\r\n' |
  iconv -f UTF-8 -t SHIFT_JIS > "$work/summary.want"
status=0
"$dicmake" skk-small.sjis "$work/skk.dic" > "$work/summary.out" || status=$?
[ "$status" -eq 0 ] || fail "dicmake: status $status"
cmp "$work/summary.want" "$work/summary.out" >&2 || fail "dicmake: standard output"
status=0
"$dicdump" "$work/skk.dic" - > "$work/dump.txt" || status=$?
[ "$status" -eq 0 ] || fail "dicdump: status $status"
cmp skk-small.sjis "$work/dump.txt" >&2 || fail "dicdump: text differs from the import"

[ "$failures" -eq 0 ] || exit 1
echo "skk_import_test: passed"
