#!/usr/bin/env bash
# roqdic import beside what it takes the place of: iconv over the same word lists, then roqdic
# sort of the text the import writes, timed as whole processes in turns, round by round.
#
# Usage: bench/import_bench.sh [ROUNDS [BUILD_DIR]]
#   ROUNDS     rounds of each (default 11)
#   BUILD_DIR  where roqdic is built (default build)
# Needs Debian's skkdic and mecab-ipadic (SKK-JISYO.L, the IPADIC sources). Prints, for each
# list, the median wall time of each side and the median of the per-round ratios; the target
# is an import within 2x.
set -euo pipefail
rounds=${1:-11}
build=${2:-build}
roqdic=$(realpath "$build/roqdic")
skk=/usr/share/skk/SKK-JISYO.L
ipadic=/usr/share/mecab/dic/ipadic
for need in "$skk" "$ipadic"; do
  [[ -e $need ]] || { echo "import_bench: no $need (apt-get install skkdic mecab-ipadic)"; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/import-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One list: NAME, the import's arguments, and the files iconv reads.
bench() {
  local name=$1 args=$2; shift 2
  "$roqdic" import $args -o "$tmp/text" 2> /dev/null
  : > "$tmp/a"; : > "$tmp/b"; : > "$tmp/r"
  for ((i = 0; i < rounds; i++)); do
    local t0 t1 t2
    t0=$(now)
    "$roqdic" import $args -o "$tmp/out" 2> /dev/null
    t1=$(now)
    iconv -c -f EUC-JP -t UTF-8 "$@" > "$tmp/conv"
    "$roqdic" sort -o "$tmp/sorted" "$tmp/text"
    t2=$(now)
    echo "$(( (t1 - t0) / 1000 ))" >> "$tmp/a"
    echo "$(( (t2 - t1) / 1000 ))" >> "$tmp/b"
    awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.3f\n", a / b }' >> "$tmp/r"
  done
  printf '%-12s import %6s us   iconv + sort %6s us   ratio %s (target 2.0)\n' "$name" \
    "$(median < "$tmp/a")" "$(median < "$tmp/b")" "$(median < "$tmp/r")"
}

bench SKK-JISYO.L "$skk" "$skk"
bench IPADIC "-f mecab $ipadic" "$ipadic"/*.csv
