#!/bin/sh
# The four tools where no thread can be started: each writes, prints and exits as with its
# threads, on texts and dictionaries of many chunks.
# Usage: no_threads_test.sh NO_THREADS_LIBRARY DICMAKE DICDUMP SKJMAKE SKJDUMP
set -eu
shim=$1 dicmake=$2 dicdump=$3 skjmake=$4 skjdump=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# About 3 MB of entries of one reading after another, in kana order.
awk 'BEGIN {
  for (i = 0; i < 120000; i++) {
    a = 160 + int(i / 1500) % 80; b = 160 + int(i / 20) % 75; c = 160 + i % 20
    printf "\202%c\202%c\202%c \210\237%d\r\n", a, b, c, i % 7
  }
}' > "$work/main.txt"
awk 'BEGIN {
  for (i = 0; i < 120000; i++) {
    a = 160 + int(i / 1500) % 80; b = 160 + int(i / 20) % 75; c = 160 + i % 20
    printf "\202%c\202%c\202%c \210\237\r\n", a, b, c
  }
}' > "$work/kanji.txt"

check() {  # a tool's run with threads and without: the same output file, console and status
  tool=$1 in=$2 out=$3
  status=0
  "$tool" "$work/$in" "$work/$out.threads" > "$work/$out.threads.console" || status=$?
  no_status=0
  LD_PRELOAD=$shim "$tool" "$work/$in" "$work/$out.alone" > "$work/$out.alone.console" ||
    no_status=$?
  [ "$status" = "$no_status" ] || { echo "$tool $in: status $status, alone $no_status"; exit 1; }
  cmp "$work/$out.threads" "$work/$out.alone"
  cmp "$work/$out.threads.console" "$work/$out.alone.console"
}
check "$dicmake" main.txt main.dic
check "$skjmake" kanji.txt kanji.dic
cp "$work/main.dic.threads" "$work/main.dic"
cp "$work/kanji.dic.threads" "$work/kanji.dic"
check "$dicdump" main.dic main.dump
check "$skjdump" kanji.dic kanji.dump
cmp "$work/main.dump.threads" "$work/main.txt"
echo "no_threads_test: ok"
