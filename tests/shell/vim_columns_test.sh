#!/bin/sh
# Show that an editor lands on the offending character of each finding of roqdic check: full vim
# (installed when missing; skipped when it cannot be), with the 'errorformat' that roqdic(1)
# gives and :cfile on the check's output, for a text in UTF-8 and for the same text in Shift_JIS
# opened as CP932. Each line of the text plants one fault; the table says the character vim's
# cursor must stand on.
#
# Usage: vim_columns_test.sh ROQDIC MANUAL
set -eu
roqdic=$1 manual=$2
skip() { echo "SKIP: $*"; exit 77; }

if ! command -v vim > /dev/null 2>&1 || ! vim --version | grep -q '+quickfix'; then
  { apt-get install -y vim-nox || { apt-get update && apt-get install -y vim-nox; }; } \
    > /dev/null 2>&1 || true
fi
command -v vim > /dev/null 2>&1 && vim --version | grep -q '+quickfix' ||
  skip "no vim with quickfix, and none could be installed"
command -v iconv > /dev/null 2>&1 || skip "no iconv to make the Shift_JIS text"

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-vim-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The errorformat exactly as the manual gives it: the :set command of its example, its roff
# escapes undone (\e a backslash, "\ " a space, \(aq the quote that ends it).
set_efm=$(grep -o 'set errorformat=[^(]*(aq' "$manual" | head -n 1 |
  sed 's/\\(aq$//; s/\\e/@BACKSLASH@/g; s/\\ / /g; s/@BACKSLASH@/\\/g')
case $set_efm in 'set errorformat=%'*) ;; *) echo "FAIL: no errorformat in $manual" >&2; exit 1 ;; esac

# The text: each line from the second on plants one fault, after wide, ambiguous or half-width
# characters or a tab, with more behind it, so that a column off by any amount lands elsewhere.
printf 'かんじ 漢字\nあい\t愛\nあいうカ 亜\nいい 言い xabc\nかっ 喝\nいい ①②※ yabc\nあ 亜\tzabc\nあ ｱｲｳ wabc\nえ ＡＢ　 vabc\nあお \nあか 赤い\n' > "$work/u.txt"
iconv -f UTF-8 -t CP932 "$work/u.txt" > "$work/s.txt"

# line  character, for each finding (the split-group warnings that the faults bring about land
# on the first kana of their entry)
sort << 'EOF' > "$work/want"
2	<tab>
3	カ
4	x
5	っ
5	か
6	い
6	y
7	z
8	w
9	v
10	<space>
10	あ
11	赤
EOF

for text in u.txt s.txt; do
  (cd "$work" && LC_ALL=C.UTF-8 "$roqdic" check "$text" > "$text.errors") || true
  # vim jumps to each valid entry of the list and writes line and character under the cursor.
  cat > "$work/jump.vim" << EOF
set nocompatible encoding=utf-8 fileencodings=ucs-bom,utf-8 ambiwidth=single
if '$text' == 's.txt' | set fileencodings=cp932 | endif
$set_efm
cfile $text.errors
let out = []
let n = 0
for e in getqflist()
  let n += 1
  if !e.valid | continue | endif
  silent execute 'cc' n
  let c = matchstr(getline('.'), '\%' . col('.') . 'c.')
  if c ==# "\t" | let c = '<tab>' | elseif c ==# ' ' | let c = '<space>' | endif
  call add(out, line('.') . "\t" . c)
endfor
call writefile(out, 'landed')
qall!
EOF
  (cd "$work" && LC_ALL=C.UTF-8 vim -N -u NONE -i NONE -es -S jump.vim < /dev/null > /dev/null 2>&1) ||
    true
  sort "$work/landed" > "$work/landed.sorted"
  if ! diff "$work/want" "$work/landed.sorted" >&2; then
    fail "$text: vim lands elsewhere (want, then landed, above); the check said:"
    cat "$work/$text.errors" >&2
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "vim lands on the offending character of every finding, in UTF-8 and in Shift_JIS"
