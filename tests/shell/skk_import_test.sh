#!/bin/sh
# Show that examples/skk-import.sh turns the SKK fixture into the expected Shift_JIS text and
# report, from a file and from standard input, leaving no temporary files; that dicmake builds
# that text with no notice and dicdump gives it back unchanged, so every entry is reachable; and
# that an input it cannot read fails without output.
#
# Usage: skk_import_test.sh SKK_IMPORT DATA_DIR DICMAKE DICDUMP ROQDIC
set -eu
import=$1 data=$2 dicmake=$3 dicdump=$4
ROQDIC=$5
export ROQDIC

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-skk-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
TMPDIR=$work/tmp
export TMPDIR
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The fixture: data/skk-small.euc, with a comment above each case. The expected text was written
# by hand; the words kept, skipped and dropped there add up to the counts of the report.
status=0
"$import" "$data/skk-small.euc" > "$work/out.txt" 2> "$work/report.txt" || status=$?
[ "$status" -eq 0 ] || fail "import from a file: status $status"
cmp "$data/skk-small.sjis" "$work/out.txt" >&2 || fail "import from a file: text"
diff "$data/skk-small.report" "$work/report.txt" >&2 || fail "import from a file: report"

status=0
"$import" < "$data/skk-small.euc" > "$work/stdin.txt" 2> /dev/null || status=$?
[ "$status" -eq 0 ] || fail "import from standard input: status $status"
cmp "$data/skk-small.sjis" "$work/stdin.txt" >&2 || fail "import from standard input: text"

[ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left behind: $(ls -A "$work/tmp")"

status=0
"$import" "$work/missing.euc" > "$work/missing.txt" 2> /dev/null || status=$?
[ "$status" -eq 1 ] || fail "missing input: status $status, not 1"
[ ! -s "$work/missing.txt" ] || fail "missing input: output written"

# The builder prints its summary alone: no split group, no small-tsu notice, no block too long.
printf '\r\n登録終了。　登録単語数 = 28 語, 最大ブロック長 = 254 bytes\r\n' |
  iconv -f UTF-8 -t SHIFT_JIS > "$work/summary.want"
status=0
"$import" "$data/skk-small.euc" 2> /dev/null | "$dicmake" - "$work/skk.dic" > "$work/summary.out" ||
  status=$?
[ "$status" -eq 0 ] || fail "dicmake: status $status"
cmp "$work/summary.want" "$work/summary.out" >&2 || fail "dicmake: standard output"
status=0
"$dicdump" "$work/skk.dic" - > "$work/dump.txt" || status=$?
[ "$status" -eq 0 ] || fail "dicdump: status $status"
cmp "$data/skk-small.sjis" "$work/dump.txt" >&2 || fail "dicdump: text differs from the import"

[ "$failures" -eq 0 ] || exit 1
echo "skk_import_test: passed"
