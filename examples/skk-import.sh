#!/bin/sh
# skk-import.sh: turns an SKK dictionary into a source text for dicmake.
#
# Usage: skk-import.sh [SKK_FILE] > words.txt
#        dicmake words.txt words.dic
#
# Reads SKK_FILE, or standard input when it is missing or "-", and writes the source text to
# standard output. For the large dictionary that Debian ships in the package skkdic:
#
#   examples/skk-import.sh /usr/share/skk/SKK-JISYO.L > skk.txt && dicmake skk.txt skk.dic
#
# It sorts with `roqdic sort`: the program named by the environment variable ROQDIC, else
# roqdic from PATH, else the one in the build directory beside this script's folder.
#
# The input is in the SKK format: EUC-JP, one entry per line, "reading /word/word/.../", with
# ";" comment lines and the section markers ";; okuri-ari entries." and ";; okuri-nasi entries.".
# The output is Shift_JIS, one line "reading word" for each word kept, each line ending in
# CR LF like the text that dicdump writes.
#
# What is kept:
#   - Only the okuri-nasi entries whose reading is plain hiragana (ぁ to ん). Readings with ">"
#     (prefixes, suffixes), "#" (numbers), ASCII, "ー" or katakana are skipped. A reading that
#     ends in "っ" is written with "つ", as dicmake stores it, and joins that reading's block.
#   - Each word without its annotation (from its first ";" on). Words that are empty, hold white
#     space or control characters, are Lisp forms such as (concat "..."), or have no Shift_JIS
#     form are skipped, and so is a word that repeats an earlier word of the same reading.
#   - The lines put in order by roqdic sort, on the reading as dicmake stores it: dicmake needs
#     all readings with one first kana together and all words of one reading on consecutive
#     lines, and the sort keeps the words of each reading in their SKK order.
#   - At most 254 bytes per reading, the limit of a dictionary block, counted as
#     1 + max(1, kana of the reading less one) + the sum over its words of (1 + Shift_JIS bytes).
#     From the first word that would exceed it on, the words of that reading are dropped.
#
# A report of the lines written and of what was skipped or dropped goes to standard error.
# Exit status: 0 on success, 1 when the input cannot be read or converted, 2 on a usage error.
# Needs a POSIX shell, iconv, awk and roqdic.
set -eu
LC_ALL=C
export LC_ALL

me=skk-import
case $# in
  0) input=- ;;
  1) input=$1 ;;
  *) echo "usage: $0 [SKK_FILE]" >&2; exit 2 ;;
esac
if [ "$input" != - ]; then
  if [ -d "$input" ] || [ ! -r "$input" ]; then
    echo "$me: cannot read $input" >&2
    exit 1
  fi
  exec < "$input"
fi

if [ -n "${ROQDIC:-}" ]; then
  roqdic=$ROQDIC
elif command -v roqdic > /dev/null 2>&1; then
  roqdic=roqdic
else
  roqdic=$(cd "$(dirname "$0")/.." && pwd)/build/roqdic
fi
if [ ! -x "$roqdic" ] && ! command -v "$roqdic" > /dev/null 2>&1; then
  echo "$me: no roqdic (set ROQDIC, or put it in PATH)" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/skk-import.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

# 1. In EUC-JP: one line "reading word" per word of the okuri-nasi entries with a plain
#    hiragana reading, annotations stripped, words of bytes other than well-formed EUC-JP
#    (which leaves out white space and control characters) skipped.
awk -v counts="$tmp/counts1" '
  BEGIN { section = "okuri-nasi"; bad_lines = 0; skipped = 0 }
  { sub(/\r$/, "") }
  /^;/ {
    if ($0 ~ /^;; okuri-ari entries\./) section = "okuri-ari"
    else if ($0 ~ /^;; okuri-nasi entries\./) section = "okuri-nasi"
    next
  }
  section != "okuri-nasi" || $0 == "" { next }
  {
    sp = index($0, " ")
    reading = substr($0, 1, sp - 1)
    words = substr($0, sp + 1)
    # Hiragana are A4 A1 to A4 F3 in EUC-JP.
    if (sp == 0 || substr(words, 1, 1) != "/" || reading !~ /^(\244[\241-\363])+$/) {
      bad_lines++
      next
    }
    n = split(words, word, "/")
    for (i = 2; i <= n; i++) {
      if (word[i] == "") continue  # the ends of the list
      w = word[i]
      semicolon = index(w, ";")
      if (semicolon > 0) w = substr(w, 1, semicolon - 1)
      if (w == "" || w ~ /^\([a-z][-a-z0-9*]*( .*)?\)$/ ||
          w !~ /^([!-~]|[\241-\376][\241-\376]|\216[\241-\337]|\217[\241-\376][\241-\376])+$/) {
        skipped++
        continue
      }
      print reading " " w
    }
  }
  END { print bad_lines, skipped > counts }
' > "$tmp/euc"

# 2. To Shift_JIS. iconv -c leaves out what has no Shift_JIS form but keeps every line end, so
#    the lines still match up; a line that does not convert back to what it was lost a
#    character and is skipped.
iconv -c -f EUC-JP -t SHIFT_JIS "$tmp/euc" > "$tmp/sjis" 2>/dev/null || :
iconv -f SHIFT_JIS -t EUC-JP "$tmp/sjis" > "$tmp/back"
awk -v back="$tmp/back" -v sjis="$tmp/sjis" -v counts="$tmp/counts2" '
  BEGIN { skipped = 0 }
  {
    if ((getline b < back) <= 0 || (getline s < sjis) <= 0) { lost = 1; exit }
    if (b == $0) print s
    else skipped++
  }
  END {
    if (lost || (getline b < back) > 0) {
      print "skk-import: the conversion to Shift_JIS lost lines" > "/dev/stderr"
      exit 1
    }
    print skipped > counts
  }
' "$tmp/euc" > "$tmp/converted"

# 3. In the order of the stored readings, each reading's words in their order.
"$roqdic" -e shift_jis sort -o "$tmp/sorted" "$tmp/converted"

# 4. Repeated words skipped, each reading's block held to 254 bytes, CR LF line ends.
awk -v counts="$tmp/counts3" '
  BEGIN { MAX_BLOCK_LENGTH = 254; lines = 0; readings = 0; repeated = 0; dropped = 0 }
  {
    sub(/\r$/, "")
    sp = index($0, " ")
    reading = substr($0, 1, sp - 1)
    w = substr($0, sp + 1)
    if (reading != current) {
      current = reading
      split("", seen)
      full = 0
      kana = length(reading) / 2
      size = 1 + (kana > 1 ? kana - 1 : 1)  # length byte and reading tail
      written = 0
    }
    if (w in seen) { repeated++; next }
    seen[w] = 1
    if (full || size + 1 + length(w) > MAX_BLOCK_LENGTH) { full = 1; dropped++; next }
    size += 1 + length(w)
    if (!written) { readings++; written = 1 }
    printf "%s %s\r\n", reading, w
    lines++
  }
  END { print lines, readings, repeated, dropped > counts }
' "$tmp/sorted"

read -r bad_lines skipped_euc < "$tmp/counts1"
read -r skipped_sjis < "$tmp/counts2"
read -r lines readings repeated dropped < "$tmp/counts3"
{
  echo "$me: wrote $lines entry lines for $readings readings"
  echo "$me: skipped $bad_lines okuri-nasi lines whose reading is not plain hiragana"
  echo "$me: skipped $((skipped_euc + skipped_sjis + repeated)) words: empty, Lisp form, white space, no Shift_JIS form or repeated"
  echo "$me: dropped $dropped words beyond the 254-byte block limit"
} >&2
